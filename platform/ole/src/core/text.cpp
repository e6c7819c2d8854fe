// Text conversion between UTF-16 and the "ANSI" side, which is UTF-8 on this platform.
// Ill-formed input is replaced by U+FFFD, as Windows does unless MB_ERR_INVALID_CHARS is given.
#include "ole/api.h"

#include <string>

// The last-error slot belongs to the module functions of this library; bind to it weakly so
// that these conversions do not depend on the order in which the pieces are linked.
#pragma weak SetLastError

namespace {

constexpr DWORD kErrorOnInvalid = 0x00000008;  // MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS
constexpr DWORD kErrorNoUnicodeTranslation = 1113;
constexpr char32_t kReplacement = 0xFFFD;

void setLastError(DWORD error) {
    if (&SetLastError != nullptr) SetLastError(error);
}

bool isSupportedCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// Decodes one code point at `i`; returns false (and advances one byte) on an ill-formed sequence.
bool decodeUtf8(const unsigned char* s, size_t length, size_t& i, char32_t& cp) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
        cp = lead;
        ++i;
        return true;
    }
    int extra;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        min = 0x80;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        min = 0x800;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        min = 0x10000;
        cp = lead & 0x07;
    } else {
        ++i;
        return false;
    }
    size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= length || (s[j] & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        cp = cp << 6 | (s[j] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i = j;
    return true;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | cp >> 10);
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

// Copies `converted` out, or reports its size when the capacity is zero.
template <typename Char>
int deliver(const std::basic_string<Char>& converted, Char* dst, int capacity) {
    if (converted.size() > static_cast<size_t>(INT32_MAX)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int needed = static_cast<int>(converted.size());
    if (capacity == 0) return needed;
    if (dst == nullptr || capacity < needed) {
        setLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    converted.copy(dst, converted.size());
    return needed;
}

}  // namespace

ZEM_OLE_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLength, LPOLESTR dst,
                                    int dstCapacity) {
    if (!isSupportedCodePage(codePage) || src == nullptr || srcLength == 0 || srcLength < -1 || dstCapacity < 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A length of -1 means NUL-terminated, the NUL included in the result.
    const size_t length = srcLength == -1 ? std::char_traits<char>::length(src) + 1 : static_cast<size_t>(srcLength);
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);
    std::u16string converted;
    converted.reserve(length);
    for (size_t i = 0; i < length;) {
        char32_t cp;
        if (!decodeUtf8(bytes, length, i, cp)) {
            if (flags & kErrorOnInvalid) {
                setLastError(kErrorNoUnicodeTranslation);
                return 0;
            }
            cp = kReplacement;
        }
        appendUtf16(converted, cp);
    }
    return deliver(converted, dst, dstCapacity);
}

ZEM_OLE_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCOLESTR src, int srcLength, char* dst,
                                    int dstCapacity, const char* defaultChar, BOOL* usedDefault) {
    if (!isSupportedCodePage(codePage) || src == nullptr || srcLength == 0 || srcLength < -1 || dstCapacity < 0 ||
        (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefault != nullptr))) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length =
        srcLength == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(srcLength);
    std::string converted;
    converted.reserve(length);
    bool replaced = false;
    for (size_t i = 0; i < length; ++i) {
        char32_t cp = src[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (flags & kErrorOnInvalid) {
                setLastError(kErrorNoUnicodeTranslation);
                return 0;
            }
            replaced = true;
            if (defaultChar != nullptr) {
                converted += defaultChar;
                continue;
            }
            cp = kReplacement;
        }
        appendUtf8(converted, cp);
    }
    if (usedDefault != nullptr) *usedDefault = replaced ? TRUE : FALSE;
    return deliver(converted, dst, dstCapacity);
}
