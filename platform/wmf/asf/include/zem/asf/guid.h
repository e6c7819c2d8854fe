// A 16-byte identifier kept in the byte order it has on disk (the first three
// groups little-endian), so that reading and writing are plain copies.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zem::asf {

class Guid {
public:
    constexpr Guid() = default;

    // From the groups of the canonical text form {d1-d2-d3-d4[0..1]-d4[2..7]}.
    constexpr Guid(uint32_t d1, uint16_t d2, uint16_t d3, std::array<uint8_t, 8> d4)
        : bytes_{static_cast<uint8_t>(d1), static_cast<uint8_t>(d1 >> 8), static_cast<uint8_t>(d1 >> 16),
                 static_cast<uint8_t>(d1 >> 24), static_cast<uint8_t>(d2), static_cast<uint8_t>(d2 >> 8),
                 static_cast<uint8_t>(d3), static_cast<uint8_t>(d3 >> 8), d4[0], d4[1], d4[2], d4[3], d4[4],
                 d4[5], d4[6], d4[7]} {}

    static constexpr Guid fromBytes(const std::array<uint8_t, 16>& onDisk) {
        Guid g;
        g.bytes_ = onDisk;
        return g;
    }

    // Accepts "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", with or without braces, any case.
    static std::optional<Guid> fromString(std::string_view text);

    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
    std::string toString() const;

    constexpr const std::array<uint8_t, 16>& bytes() const { return bytes_; }
    constexpr bool isNull() const { return *this == Guid{}; }

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

private:
    std::array<uint8_t, 16> bytes_{};
};

}  // namespace zem::asf
