#include "codec_table.h"

#include <array>

namespace zem::codec::detail {
namespace {

struct TagCodec {
    uint16_t tag;
    AVCodecID codec;
};

// The WMA family first, then the other audio codecs an ASF file may carry, with
// the decoder the demuxer of libavformat gives each tag.
constexpr std::array<TagCodec, 17> kCompressed = {{
    {kTagWma1, AV_CODEC_ID_WMAV1},
    {kTagWma2, AV_CODEC_ID_WMAV2},
    {kTagWmaPro, AV_CODEC_ID_WMAPRO},
    {kTagWmaLossless, AV_CODEC_ID_WMALOSSLESS},
    {kTagWmaVoice, AV_CODEC_ID_WMAVOICE},
    {0x0002, AV_CODEC_ID_ADPCM_MS},
    {0x0006, AV_CODEC_ID_PCM_ALAW},
    {0x0007, AV_CODEC_ID_PCM_MULAW},
    {0x0011, AV_CODEC_ID_ADPCM_IMA_WAV},
    {0x0020, AV_CODEC_ID_ADPCM_YAMAHA},
    {0x0031, AV_CODEC_ID_GSM_MS},
    {0x0050, AV_CODEC_ID_MP2},
    {0x0055, AV_CODEC_ID_MP3},
    {0x0061, AV_CODEC_ID_ADPCM_IMA_DK4},
    {0x0062, AV_CODEC_ID_ADPCM_IMA_DK3},
    {0x0069, AV_CODEC_ID_ADPCM_IMA_WAV},
    {0x2000, AV_CODEC_ID_AC3},
}};

struct PcmCodec {
    uint16_t tag;
    uint16_t bits;
    AVCodecID codec;
};

constexpr std::array<PcmCodec, 6> kPcm = {{
    {kTagPcm, 8, AV_CODEC_ID_PCM_U8},
    {kTagPcm, 16, AV_CODEC_ID_PCM_S16LE},
    {kTagPcm, 24, AV_CODEC_ID_PCM_S24LE},
    {kTagPcm, 32, AV_CODEC_ID_PCM_S32LE},
    {kTagIeeeFloat, 32, AV_CODEC_ID_PCM_F32LE},
    {kTagIeeeFloat, 64, AV_CODEC_ID_PCM_F64LE},
}};

uint16_t readU16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

std::optional<AVCodecID> decoderFor(const WaveFormat& stream) {
    const auto tag = stream.effectiveTag();
    if (!tag) return std::nullopt;
    for (const auto& entry : kCompressed)
        if (entry.tag == *tag) return entry.codec;
    for (const auto& entry : kPcm)
        if (entry.tag == *tag && entry.bits == stream.bitsPerSample) return entry.codec;
    return std::nullopt;
}

uint32_t wmaFrameLength(const WaveFormat& stream) {
    const uint32_t rate = stream.samplesPerSec;
    int version = 0;
    unsigned flags = 0;
    switch (stream.formatTag) {
        case kTagWma1: version = 1; break;
        case kTagWma2: version = 2; break;
        case kTagWmaPro:
        case kTagWmaLossless:
            // The frame length flags live at the same place in both extra data layouts.
            version = 3;
            if (stream.extraData.size() < 16) return 0;
            flags = readU16(stream.extraData, 14);
            break;
        default: return 0;
    }
    int bits;
    if (rate <= 16000) bits = 9;
    else if (rate <= 22050 || (rate <= 32000 && version == 1)) bits = 10;
    else if (rate <= 48000 || version < 3) bits = 11;
    else if (rate <= 96000) bits = 12;
    else bits = 13;
    if (version == 3) {
        const unsigned size = flags & 0x6;
        if (size == 0x2) ++bits;
        else if (size != 0) --bits;
    }
    return 1u << bits;
}

}  // namespace zem::codec::detail
