/*
 * Converts between UTF-16 text and little-endian bytes, handling the closing NUL.
 */
#include "zem/asf/utf16.h"

namespace zem::asf {

// Removes every trailing NUL but keeps embedded ones; the result still points into the caller's
// text.
std::u16string_view withoutTerminator(std::u16string_view text) {
    while (!text.empty() && text.back() == u'\0') text.remove_suffix(1);
    return text;
}

std::vector<uint8_t> encodeTerminated(std::u16string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::u16string decodeText(std::span<const uint8_t> bytes) {
    // An odd last byte is dropped: 5 bytes give 2 units.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    text.resize(withoutTerminator(text).size());
    return text;
}

}  // namespace zem::asf
