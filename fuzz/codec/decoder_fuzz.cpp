// Stream format from the first bytes, then length-prefixed media objects: the decoder must refuse
// or decode whatever it is fed, and stay usable across flush and reset.
#include <cstddef>
#include <cstdint>
#include <span>

#include "zem/codec/audio_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t formatLength = data[0];
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (formatLength > rest.size()) return 0;
    auto format = zem::base::WaveFormat::parse(rest.first(formatLength));
    if (!format) return 0;
    rest = rest.subspan(formatLength);
    auto decoder = zem::codec::AudioDecoder::create(*format);
    if (!decoder) return 0;

    zem::codec::DecodedAudio out;
    int64_t time = 0;
    while (rest.size() >= 2) {
        const size_t length = rest[0] | (size_t(rest[1]) << 8);
        rest = rest.subspan(2);
        const size_t take = length < rest.size() ? length : rest.size();
        (void)(*decoder)->decode(rest.first(take), time, out);
        rest = rest.subspan(take);
        time += 10000 * 46;
    }
    (void)(*decoder)->flush(out);
    (void)(*decoder)->reset();
    return 0;
}
