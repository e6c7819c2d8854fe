/*
 * Turns attribute text into numbers, flags and bytes, and bytes back into hex. Each reader must
 * consume its whole text and answers nullopt otherwise, so a caller can tell malformed text from a
 * zero. parseSigned only handles the sign and the limits and leaves the digits to parseUnsigned.
 */
#include "attribute_text.h"

namespace zem::profile::detail {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max) {
    // 20 digits is the length of the largest uint64_t, so a longer text is refused even when it
    // only has extra leading zeros.
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so value never wraps. With max 65535 and value 6553, digit 5
        // passes since 65530 / 10 is 6553, but digit 6 fails since 65529 / 10 is 6552.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<int64_t> parseSigned(std::string_view text, int64_t min, int64_t max) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    // Magnitudes up to 2^63 so that min itself can be read.
    const auto magnitude = parseUnsigned(text, uint64_t{1} << 63);
    if (!magnitude) return std::nullopt;
    if (negative) {
        // Adding 1 before negating avoids overflow when min is the lowest int64_t. For a 32-bit
        // min this gives 2147483647 + 1 = 2147483648.
        if (*magnitude > static_cast<uint64_t>(-(min + 1)) + 1) return std::nullopt;
        // Negates one less than the magnitude, then subtracts 1, so that 2^63 never has to fit in
        // an int64_t. Zero is split off because 0 - 1 would wrap.
        return *magnitude == 0 ? 0 : -static_cast<int64_t>(*magnitude - 1) - 1;
    }
    // A negative max has to be caught first, as its cast to unsigned would turn it into a huge
    // limit.
    if (max < 0 || *magnitude > static_cast<uint64_t>(max)) return std::nullopt;
    return static_cast<int64_t>(*magnitude);
}

std::optional<bool> parseFlag(std::string_view text) {
    if (text == "0") return false;
    if (text == "1") return true;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view text) {
    // Empty text passes and gives an empty vector, not an error.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return bytes;
}

std::string toHex(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

}  // namespace zem::profile::detail
