// A GUID in the field form the media runtime uses (Data1..Data4), with the
// registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" that profiles carry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zem::profile {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    // Braces optional, hex digits of either case; anything else is refused.
    static std::optional<Guid> fromString(std::string_view text);
    // Upper case, with braces.
    std::string toString() const;

    friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace zem::profile
