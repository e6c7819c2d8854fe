/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. The next functions decode at an
 * offset and move it on, and the append functions encode what they return. The plain conversions
 * put U+FFFD in place of each malformed piece, while the checked ones stop at the first and report
 * its offset. The decoders read before testing any bound, so the offset must lie inside the text;
 * the loops here ensure that.
 */
#include "zem/base/utf.h"

#include <cstdint>

namespace zem::base {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

// On bad input the offset moves by one byte, so decoding resumes at the very next byte and a valid
// character after a broken sequence is kept. E2 82 41 gives two failures, then 'A'.
std::optional<char32_t> nextUtf8(std::string_view text, size_t& at) {
    const auto lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++at;
        return std::nullopt;
    }
    if (text.size() - at < length) {
        ++at;
        return std::nullopt;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        cp = cp << 6 | (next & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return cp;
}

std::optional<char32_t> nextUtf16(std::u16string_view text, size_t& at) {
    const char32_t unit = text[at++];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate without its
    // partner uses up just itself, so the unit after it is read on its own.
    if (isHighSurrogate(unit) && at < text.size() && isLowSurrogate(text[at]))
        return 0x10000 + ((unit - 0xD800) << 10) + (text[at++] - 0xDC00);
    if (isHighSurrogate(unit) || isLowSurrogate(unit)) return std::nullopt;
    return unit;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Reverses the pairing in nextUtf16(): 0x1F600 less 0x10000 is 0xF600, which splits into D83D and
// DE00.
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    // A lower bound: each unit yields at least one byte, and non-ASCII text grows the string
    // further.
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) appendUtf8(out, nextUtf16(text, at).value_or(kReplacement));
    return out;
}

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input, as no byte yields more than one unit: four bytes make at most two.
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) appendUtf16(out, nextUtf8(text, at).value_or(kReplacement));
    return out;
}

std::optional<std::string> toUtf8Checked(std::u16string_view text, size_t* badOffset) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        // Kept because the decoder has already moved the offset when it reports failure.
        const size_t start = at;
        const auto cp = nextUtf16(text, at);
        if (!cp) {
            if (badOffset) *badOffset = start;
            return std::nullopt;
        }
        appendUtf8(out, *cp);
    }
    return out;
}

std::optional<std::u16string> fromUtf8Checked(std::string_view text, size_t* badOffset) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const auto cp = nextUtf8(text, at);
        if (!cp) {
            if (badOffset) *badOffset = start;
            return std::nullopt;
        }
        appendUtf16(out, *cp);
    }
    return out;
}

}  // namespace zem::base
