/*
 * Converts GUIDs between their text form and their 16 stored bytes. Both directions use
 * kTextOffset to find the two hex digits of a byte, so they agree on the mixed byte order.
 */
#include "zem/asf/guid.h"

namespace zem::asf {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Text positions of the 16 bytes in "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", in
// on-disk order: the first three groups are stored little-endian.
constexpr std::array<int, 16> kTextOffset = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};

}  // namespace

std::optional<Guid> Guid::fromString(std::string_view text) {
    // 38 characters is the braced form; without its braces it goes through the same checks as the
    // plain one.
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    for (size_t dash : {8u, 13u, 18u, 23u})
        if (text[dash] != '-') return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < 16; ++i) {
        int hi = hexValue(text[kTextOffset[i]]);
        int lo = hexValue(text[kTextOffset[i] + 1]);
        // Tested before the shift, because -1 would otherwise be merged into the byte.
        if (hi < 0 || lo < 0) return std::nullopt;
        // For text beginning 12345678, byte 0 comes from positions 6 and 7 and is 0x78.
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return Guid::fromBytes(bytes);
}

std::string Guid::toString() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Starting from dashes, the loop fills in the digits and leaves positions 8, 13, 18 and 23 as
    // separators.
    std::string body(36, '-');
    for (size_t i = 0; i < 16; ++i) {
        body[kTextOffset[i]] = kDigits[bytes_[i] >> 4];
        body[kTextOffset[i] + 1] = kDigits[bytes_[i] & 0xF];
    }
    return "{" + body + "}";
}

}  // namespace zem::asf
