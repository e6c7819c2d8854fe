// Any PCM in any shape the Lossless encoder takes: what it makes must decode, through
// libavcodec, to exactly that PCM. The first bytes choose the shape and how the PCM is
// handed over; the rest is the PCM, cut to whole sample frames.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "zem/codec/audio_decoder.h"
#include "zem/codec/audio_encoder.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "lossless encoder fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    constexpr uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
    zem::codec::EncoderSettings settings;
    settings.formatTag = zem::base::kTagWmaLossless;
    settings.channels = static_cast<uint16_t>(1 + (data[0] & 7));
    settings.bitsPerSample = (data[0] & 0x80) ? 24 : 16;
    settings.sampleRate = kRates[data[1] % std::size(kRates)];
    const size_t frameBytes = size_t{settings.channels} * settings.bitsPerSample / 8;
    const size_t pushFrames = 1 + data[2] * 37u;
    std::span<const uint8_t> pcm(data + 3, (size - 3) / frameBytes * frameBytes);

    auto encoder = zem::codec::AudioEncoder::create(settings);
    if (!encoder) Fail("a shape it takes was refused");
    std::vector<zem::codec::EncodedPacket> packets;
    for (size_t at = 0; at < pcm.size(); at += pushFrames * frameBytes) {
        const size_t n = std::min(pushFrames * frameBytes, pcm.size() - at);
        if (!(*encoder)->push(pcm.subspan(at, n), packets)) Fail("push failed");
    }
    if (!(*encoder)->flush(packets)) Fail("flush failed");

    auto decoder = zem::codec::AudioDecoder::create((*encoder)->streamFormat());
    if (!decoder) Fail("its stream format is refused by the decoder");
    std::vector<uint8_t> out;
    zem::codec::DecodedAudio decoded;
    for (const auto& packet : packets) {
        if (!(*decoder)->decode(packet.data, packet.time100ns, decoded)) Fail("a packet does not decode");
        out.insert(out.end(), decoded.pcm.begin(), decoded.pcm.end());
    }
    if (!(*decoder)->flush(decoded)) Fail("the end does not decode");
    out.insert(out.end(), decoded.pcm.begin(), decoded.pcm.end());
    if (out.size() != pcm.size() || !std::equal(out.begin(), out.end(), pcm.begin()))
        Fail("the decode differs from the input");
    return 0;
}
