// The decoder's output format for the streams where it follows from the wave format alone, so
// that opening a file announces its PCM without loading the codec libraries.
#include "zem/codec/audio_decoder.h"

namespace zem::codec {

namespace {

// Speakers of libavcodec's default layouts, which a stream without a speaker mask gets.
constexpr uint32_t kMonoMask = 0x4;
constexpr uint32_t kStereoMask = 0x3;

// The WMA 1/2 decoder's own limits on what it opens.
bool wmaOpens(const base::WaveFormat& stream) {
    return stream.samplesPerSec <= 50000 && stream.avgBytesPerSec > 0 && stream.blockAlign > 0;
}

}  // namespace

std::optional<base::WaveFormat> AudioDecoder::outputFormatFor(const base::WaveFormat& stream, uint16_t maxOutputBits) {
    if (stream.channels < 1 || stream.channels > 2) return std::nullopt;
    if (stream.samplesPerSec == 0 || stream.samplesPerSec > 384000) return std::nullopt;
    switch (stream.formatTag) {
        case base::kTagWma1:
        case base::kTagWma2:
            if (!wmaOpens(stream)) return std::nullopt;
            break;
        case base::kTagPcm:
            if (stream.bitsPerSample != 16) return std::nullopt;
            break;
        default:
            return std::nullopt;
    }
    const bool wide = stream.bitsPerSample > 16 && maxOutputBits > 16;
    return base::WaveFormat::pcm(stream.samplesPerSec, stream.channels, wide ? 24 : 16,
                           stream.channels == 1 ? kMonoMask : kStereoMask);
}

}  // namespace zem::codec
