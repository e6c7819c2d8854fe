/*
 * Finds the codec of a file by opening it with the media runtime's sync reader, taking the format
 * bytes of the first audio stream and parsing them as a wave format. Each step that fails gives an
 * empty result rather than an error. The tags found are kept beside the name, so Describe() can
 * still identify a codec that CodecName() does not know.
 */
#include "host/stream_codec.h"

#include <cstdio>
#include <span>
#include <vector>

#include "atl/bstr.h"
#include "atl/comptr.h"
#include "runtime/module.h"
#include "runtime/stream_format.h"
#include "wmf/wmsdk.h"
#include "zem/base/wave_format.h"

namespace zemwma {

namespace {

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

// Names are not unique: 0x00FF and 0x1610 both give AAC, so code that must tell them apart needs
// the tag.
std::string CodecName(uint16_t formatTag) {
    switch (formatTag) {
        case zem::base::kTagPcm: return "PCM";
        case 0x0002: return "ADPCM";
        case zem::base::kTagIeeeFloat: return "IEEE float PCM";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case zem::base::kTagWmaVoice: return "WMA Voice";
        case 0x0011: return "IMA ADPCM";
        case 0x0050: return "MPEG audio";
        case 0x0055: return "MP3";
        case 0x00FF: return "AAC";
        case zem::base::kTagWma1: return "WMA 1";
        case zem::base::kTagWma2: return "WMA 2";
        case zem::base::kTagWmaPro: return "WMA Pro";
        case zem::base::kTagWmaLossless: return "WMA Lossless";
        case 0x1610: return "AAC";
        case 0x2000: return "AC-3";
        case 0x2001: return "DTS";
        case 0xF1AC: return "FLAC";
        default: return "unknown";
    }
}

// An extensible PCM stream reads "PCM (format tag 0xFFFE, sub-format 0x0001)".
std::string StreamCodec::Describe() const {
    std::string text = name + " (format tag " + Hex4(formatTag);
    if (subFormatTag) text += ", sub-format " + Hex4(*subFormatTag);
    return text + ")";
}

std::optional<StreamCodec> ReadStreamCodec(const std::string& file) {
    // The runtime outlives every object made from it.
    zem::runtime::LoadedModule runtime;
    if (!runtime.loadMediaRuntime()) return std::nullopt;
    auto create = runtime.resolve<PFN_WMCreateSyncReader>("WMCreateSyncReader");
    zem::atl::ComPtr<IWMSyncReader> reader;
    if (!create || FAILED(create(nullptr, 0, reader.put())) || !reader) return std::nullopt;
    std::vector<BYTE> bytes;
    const bool described = SUCCEEDED(reader->Open(zem::atl::Bstr(file).get())) &&
                           SUCCEEDED(zem::runtime::FirstAudioStreamFormat(reader.get(), bytes));
    // Closed whether or not the open worked; the format bytes are already in the vector.
    reader->Close();
    if (!described) return std::nullopt;
    auto format = zem::base::WaveFormat::parse(std::span<const uint8_t>(bytes.data(), bytes.size()));
    if (!format) return std::nullopt;
    StreamCodec codec;
    codec.formatTag = format->formatTag;
    if (codec.formatTag == zem::base::kTagExtensible) codec.subFormatTag = format->extensibleSubFormatTag();
    // The name follows the effective tag, while formatTag keeps the stream's own. With no
    // effective tag the stream's own is looked up, and for an extensible format that gives
    // "unknown".
    codec.name = CodecName(format->effectiveTag().value_or(codec.formatTag));
    return codec;
}

}  // namespace zemwma
