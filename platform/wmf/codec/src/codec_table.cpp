#include "codec_table.h"

#include <array>
#include <cstdio>
#include <utility>

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavformat/avformat.h>
}

#ifndef _WIN32
#include <dlfcn.h>

extern "C" {
#include <libavformat/version_major.h>
#include <libavutil/macros.h>
}
#endif

namespace zem::codec::detail {
namespace {

struct PcmCodec {
    uint16_t tag;
    uint16_t bits;
    AVCodecID codec;
};

constexpr std::array<PcmCodec, 6> kPcm = {{
    {base::kTagPcm, 8, AV_CODEC_ID_PCM_U8},
    {base::kTagPcm, 16, AV_CODEC_ID_PCM_S16LE},
    {base::kTagPcm, 24, AV_CODEC_ID_PCM_S24LE},
    {base::kTagPcm, 32, AV_CODEC_ID_PCM_S32LE},
    {base::kTagIeeeFloat, 32, AV_CODEC_ID_PCM_F32LE},
    {base::kTagIeeeFloat, 64, AV_CODEC_ID_PCM_F64LE},
}};

// The WMA family, which this module reads and writes itself, as libavformat's table has it; every
// other tag is looked up in that table.
constexpr std::array<std::pair<uint16_t, AVCodecID>, 5> kWma = {{
    {base::kTagWma1, AV_CODEC_ID_WMAV1},
    {base::kTagWma2, AV_CODEC_ID_WMAV2},
    {base::kTagWmaPro, AV_CODEC_ID_WMAPRO},
    {base::kTagWmaLossless, AV_CODEC_ID_WMALOSSLESS},
    {base::kTagWmaVoice, AV_CODEC_ID_WMAVOICE},
}};

uint16_t readU16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

#ifdef _WIN32
AVCodecID lookUpInRiffTable(uint16_t tag) {
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    return av_codec_get_id(tables, tag);
}
#else
// libavformat and the hundred-odd libraries it brings cost a process more to map than the decoder
// itself, and its table of wave format tags is all this module takes from it: it is loaded when a
// tag outside the WMA family is first looked up, and stays.
struct RiffTable {
    const AVCodecTag* tags = nullptr;
    AVCodecID (*getId)(const AVCodecTag* const*, unsigned) = nullptr;
};

const RiffTable& riffTable() {
    static const RiffTable table = [] {
        RiffTable loaded;
        void* library = dlopen("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (!library) return loaded;
        const auto getTags =
            reinterpret_cast<const AVCodecTag* (*)()>(dlsym(library, "avformat_get_riff_audio_tags"));
        loaded.getId = reinterpret_cast<AVCodecID (*)(const AVCodecTag* const*, unsigned)>(
            dlsym(library, "av_codec_get_id"));
        if (getTags && loaded.getId) loaded.tags = getTags();
        return loaded;
    }();
    return table;
}

AVCodecID lookUpInRiffTable(uint16_t tag) {
    const RiffTable& table = riffTable();
    if (!table.tags) return AV_CODEC_ID_NONE;
    const AVCodecTag* const tables[] = {table.tags, nullptr};
    return table.getId(tables, tag);
}
#endif

AVCodecID codecOfTag(uint16_t tag) {
    for (const auto& [wmaTag, codec] : kWma)
        if (wmaTag == tag) return codec;
    return lookUpInRiffTable(tag);
}

}  // namespace

std::optional<AVCodecID> decoderFor(const base::WaveFormat& stream) {
    const auto tag = stream.effectiveTag();
    if (!tag) return std::nullopt;
    for (const auto& entry : kPcm)
        if (entry.tag == *tag && entry.bits == stream.bitsPerSample) return entry.codec;
    if (*tag == base::kTagPcm || *tag == base::kTagIeeeFloat) return std::nullopt;
    // libavformat's own table of wave format tags, which its ASF demuxer reads them by.
    const AVCodecID id = codecOfTag(*tag);
    if (id == AV_CODEC_ID_NONE) return std::nullopt;
    return id;
}

std::string formatTagName(uint16_t tag) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", tag);
    const AVCodecID id = codecOfTag(tag);
    const AVCodecDescriptor* descriptor = id == AV_CODEC_ID_NONE ? nullptr : avcodec_descriptor_get(id);
    if (!descriptor) return std::string(hex) + " (a format libavcodec does not know)";
    return std::string(hex) + " (" + (descriptor->long_name ? descriptor->long_name : descriptor->name) + ")";
}

uint32_t wmaFrameLength(const base::WaveFormat& stream) {
    const uint32_t rate = stream.samplesPerSec;
    int version = 0;
    unsigned flags = 0;
    switch (stream.formatTag) {
        case base::kTagWma1: version = 1; break;
        case base::kTagWma2: version = 2; break;
        case base::kTagWmaPro:
        case base::kTagWmaLossless:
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
