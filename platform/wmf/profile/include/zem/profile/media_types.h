// Identifiers of media types and wave format tags that profiles name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zem/base/guid.h"

namespace zem::profile {

inline constexpr uint16_t kFormatTagPcm = 0x0001;
inline constexpr uint16_t kFormatTagWma1 = 0x0160;
inline constexpr uint16_t kFormatTagWma2 = 0x0161;
inline constexpr uint16_t kFormatTagWmaPro = 0x0162;
inline constexpr uint16_t kFormatTagWmaLossless = 0x0163;
inline constexpr uint16_t kFormatTagWmaVoice = 0x000A;
inline constexpr uint16_t kFormatTagExtensible = 0xFFFE;

// Major types: "auds", "vids", script, image, file transfer and text streams.
inline constexpr base::Guid kMajorTypeAudio{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr base::Guid kMajorTypeVideo{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr base::Guid kMajorTypeScript{0x73636D64, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr base::Guid kMajorTypeImage{0x34A50FD8, 0x8AA5, 0x4386, {0x81, 0xFE, 0xA0, 0xEF, 0xE0, 0x48, 0x8E, 0x31}};
inline constexpr base::Guid kMajorTypeFileTransfer{0xD9E47579, 0x930E, 0x4427, {0xAD, 0xFC, 0xAD, 0x80, 0xF2, 0x90, 0xE4, 0x70}};
inline constexpr base::Guid kMajorTypeText{0x9BBA1EA7, 0x5AB2, 0x4829, {0xBA, 0x57, 0x09, 0x40, 0x20, 0x9B, 0xCF, 0x3E}};

// Audio subtypes follow the wave format tag pattern {tag-0000-0010-8000-00AA00389B71}.
constexpr base::Guid subtypeForFormatTag(uint16_t tag) {
    return base::Guid{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// The tag a subtype of that pattern stands for; nullopt for any other GUID.
std::optional<uint16_t> formatTagOfSubtype(const base::Guid& subtype);

// "WMA 2", "PCM", ... for messages; "format 0x1234" for tags we have no name for.
std::string formatTagName(uint16_t tag);

}  // namespace zem::profile
