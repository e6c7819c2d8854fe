// The 16 bytes every file the media runtime reads begins with: the identifier of the ASF header
// object, in its on-disk byte order. For a host that wants to say why a file is refused before or
// after the runtime refuses it; the runtime itself keeps the identifier in its container library
// (tests/wmf_abi pins the two together).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zem::runtime {

// {75B22630-668E-11CF-A6D9-00AA0062CE6C}, first three groups little-endian.
inline constexpr std::array<uint8_t, 16> kAsfSignature{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

inline bool IsAsfSignature(std::span<const uint8_t, 16> first) {
    for (size_t i = 0; i < first.size(); ++i)
        if (first[i] != kAsfSignature[i]) return false;
    return true;
}

}  // namespace zem::runtime
