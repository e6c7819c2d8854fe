/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. decodeUtf8 holds the strict
 * rules for reading UTF-8 and serves both validateUtf8 and utf8ToUtf16, so the two agree on what
 * is valid. utf16ToUtf8 joins surrogate pairs itself and writes each code point with appendUtf8.
 * Errors carry the byte or unit position at which decoding stopped.
 */
#include "text_encoding.h"

#include <cstdint>

namespace zem::profile::detail {
namespace {

// The caller must pass a code point up to 0x10FFFF that is no surrogate, since nothing is checked
// here. For example 0x20AC takes the three-byte branch and gives E2 82 AC.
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

// Decodes one sequence at `at`; returns its length, or 0 if it is not valid UTF-8.
size_t decodeUtf8(std::string_view text, size_t at, char32_t& cp) {
    const auto lead = static_cast<uint8_t>(text[at]);
    size_t length = 0;
    // The smallest code point that needs a sequence of this length; a smaller result means an
    // overlong form. C0 80 decodes to 0, which is below 0x80 and so refused.
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // The callers keep `at` below the size, so the subtraction cannot wrap, and the loop below
    // never reads past the end.
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (next & 0x3F);
    }
    // These can be judged only on the complete value: overlong forms, values beyond the Unicode
    // range, and surrogates, which UTF-8 may not encode.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

Status validateUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        char32_t cp = 0;
        const size_t length = decodeUtf8(text, at, cp);
        if (length == 0) return makeError("the text is not valid UTF-8 (at byte " + std::to_string(at) + ")");
        at += length;
    }
    return Done{};
}

Result<std::string> utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return makeError("the text is not valid UTF-16 (unpaired surrogate at unit " + std::to_string(i) + ")");
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra increment below skips the low half, which is already used.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return makeError("the text is not valid UTF-16 (unpaired surrogate at unit " + std::to_string(i) + ")");
        }
        appendUtf8(out, unit);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t cp = 0;
        const size_t length = decodeUtf8(text, at, cp);
        if (length == 0) {  // not reached for validated input; keep going rather than loop
            out.push_back(u'\uFFFD');
            ++at;
            continue;
        }
        at += length;
        if (cp >= 0x10000) {
            // The reverse of the joining in utf16ToUtf8: 0x1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace zem::profile::detail
