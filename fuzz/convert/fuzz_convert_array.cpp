// Audio arrays from outside: the parser, then the converter on what it accepts.
// The first four bytes choose a target format and settings, the rest is the
// array; it is converted twice (one stream) and flushed, and every result must
// be a well-formed array in the target format.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "convert/converter.h"

using namespace zem::convert;

namespace {

constexpr std::array<int32_t, 6> kRates = {8000, 22050, 44100, 48000, 96000, 192000};
constexpr std::array<int32_t, 4> kBits = {8, 16, 24, 32};
constexpr size_t kControlBytes = 4;

void requireTargetArray(const ConvertResult& result, const AudioFormat& target) {
    if (result.error != ConvertError::None) {
        if (!result.array.empty()) std::abort();
        return;
    }
    const auto parsed = parseAudioArray(result.array);
    if (parsed.error != ConvertError::None || !parsed.array.format.sameLayout(target)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    if (input.size() < kControlBytes) {
        (void)parseAudioArray(input);
        return 0;
    }
    const auto control = input.first(kControlBytes);
    const auto array = input.subspan(kControlBytes);
    const ParsedAudioArray parsed = parseAudioArray(array);
    if (parsed.error == ConvertError::None && parsed.array.pcm.size() % parsed.array.format.blockAlign() != 0)
        std::abort();

    Converter converter;
    const TargetFormat target{kRates[control[0] % kRates.size()], 1 + control[1] % 8, kBits[control[2] % kBits.size()],
                              (control[3] & 0x80) ? 0x3Fu : 0u};
    if (converter.setTargetFormat(target) != ConvertError::None) std::abort();
    if (control[3] & 1) converter.setParameter("HighQualityResampling", false);
    if (control[3] & 2) {
        converter.setParameter("ChannelsConfigDbGain", 12.0);
        converter.setParameter("ChannelsConfigDbGainEnabled", true);
    }
    if (control[3] & 4) converter.setParameter("ChannelsConfigAsIsEnabled", true);
    if (control[3] & 8) {
        converter.setParameter("ChannelsConfigDelayTime", 3.0);
        converter.setParameter("ChannelsConfigDelayEnabled", true);
    }
    const AudioFormat format = *converter.targetFormat();
    requireTargetArray(converter.convert(array), format);
    requireTargetArray(converter.convert(array), format);
    requireTargetArray(converter.flush(), format);
    return 0;
}
