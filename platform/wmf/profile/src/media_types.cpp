/*
 * Translates between subtype GUIDs, 16-bit format tags and display names; a tag without a name of
 * its own is shown in hex.
 */
#include "zem/profile/media_types.h"

#include <cstdio>

namespace zem::profile {

std::optional<uint16_t> formatTagOfSubtype(const base::Guid& subtype) {
    if (subtype.data1 > 0xFFFF) return std::nullopt;
    const auto tag = static_cast<uint16_t>(subtype.data1);
    // The low bits alone prove nothing: the GUID rebuilt from the tag must match in full, or the
    // subtype carries no tag.
    if (subtypeForFormatTag(tag) != subtype) return std::nullopt;
    return tag;
}

std::string formatTagName(uint16_t tag) {
    switch (tag) {
        case kFormatTagPcm: return "PCM";
        case kFormatTagWma1: return "WMA 1";
        case kFormatTagWma2: return "WMA 2";
        case kFormatTagWmaPro: return "WMA 9 Professional";
        case kFormatTagWmaLossless: return "WMA 9 Lossless";
        case kFormatTagWmaVoice: return "WMA 9 Voice";
        case kFormatTagExtensible: return "extensible format";
        default: break;
    }
    char text[24];
    std::snprintf(text, sizeof text, "format 0x%04X", tag);
    return text;
}

}  // namespace zem::profile
