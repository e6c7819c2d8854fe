// A GUID in its field form (Data1..Data4) with the registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and the 16 bytes it has in files and
// on the wire (the first three fields little-endian).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zem::base {

enum class GuidBraces { Optional, Required };

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    // Hex digits of either case; the braces as `braces` says; anything else is refused.
    static std::optional<Guid> fromString(std::string_view text, GuidBraces braces = GuidBraces::Optional);
    static std::optional<Guid> fromString(std::u16string_view text, GuidBraces braces = GuidBraces::Optional);
    // Upper case, with braces.
    std::string toString() const;
    std::u16string toU16String() const;
    // The same 38 characters into `out`, without allocating and without a terminator.
    void writeText(char* out) const;
    void writeText(char16_t* out) const;
    static constexpr size_t kTextLength = 38;

    static constexpr Guid fromBytes(const std::array<uint8_t, 16>& b) {
        Guid g;
        g.data1 = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                  static_cast<uint32_t>(b[3]) << 24;
        g.data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
        g.data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
        for (size_t i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
        return g;
    }
    constexpr std::array<uint8_t, 16> bytes() const {
        return {static_cast<uint8_t>(data1), static_cast<uint8_t>(data1 >> 8), static_cast<uint8_t>(data1 >> 16),
                static_cast<uint8_t>(data1 >> 24), static_cast<uint8_t>(data2), static_cast<uint8_t>(data2 >> 8),
                static_cast<uint8_t>(data3), static_cast<uint8_t>(data3 >> 8), data4[0], data4[1], data4[2],
                data4[3], data4[4], data4[5], data4[6], data4[7]};
    }

    friend bool operator==(const Guid&, const Guid&) = default;
    friend auto operator<=>(const Guid&, const Guid&) = default;
};

}  // namespace zem::base
