/*
 * Converts GUIDs between text and their four fields. Reading accepts the dashed form with or
 * without braces and in either letter case, while writing gives braces and capitals. Text that is
 * read and written again may therefore look different, but it names the same GUID.
 */
#include "zem/profile/guid.h"

namespace zem::profile {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `at`; false if any is not a hex digit.
bool readHex(std::string_view text, size_t at, size_t digits, uint64_t& out) {
    // Does no bounds check of its own: the caller must make sure that at + digits lies within the
    // text, as fromString does by fixing the length first.
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        int v = hexValue(text[at + i]);
        if (v < 0) return false;
        out = out << 4 | static_cast<uint64_t>(v);
    }
    return true;
}

}  // namespace

std::optional<Guid> Guid::fromString(std::string_view text) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        // Dropping the braces leaves 36 characters, so the offsets below serve both forms.
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    // These dashes leave hex groups starting at 0, 9, 14, 19 and 24. The last byte is read at 34
    // and ends exactly at 36.
    for (size_t dash : {8u, 13u, 18u, 23u})
        if (text[dash] != '-') return std::nullopt;

    Guid g;
    uint64_t v = 0;
    if (!readHex(text, 0, 8, v)) return std::nullopt;
    g.data1 = static_cast<uint32_t>(v);
    if (!readHex(text, 9, 4, v)) return std::nullopt;
    g.data2 = static_cast<uint16_t>(v);
    if (!readHex(text, 14, 4, v)) return std::nullopt;
    g.data3 = static_cast<uint16_t>(v);
    // Data4: two bytes before the last dash, six after it.
    static constexpr size_t kData4Offset[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (size_t i = 0; i < 8; ++i) {
        if (!readHex(text, kData4Offset[i], 2, v)) return std::nullopt;
        g.data4[i] = static_cast<uint8_t>(v);
    }
    return g;
}

std::string Guid::toString() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(38);
    auto put = [&](uint64_t value, int digits) {
        // Starts at the highest digit and keeps leading zeros: 0x161 in 4 digits uses shifts 12,
        // 8, 4 and 0 and gives 0161.
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
    };
    out.push_back('{');
    put(data1, 8);
    out.push_back('-');
    put(data2, 4);
    out.push_back('-');
    put(data3, 4);
    out.push_back('-');
    put(data4[0], 2);
    put(data4[1], 2);
    out.push_back('-');
    for (size_t i = 2; i < 8; ++i) put(data4[i], 2);
    out.push_back('}');
    return out;
}

}  // namespace zem::profile
