// Text conversion between UTF-16 and the "ANSI" side, which is UTF-8 on this platform.
// Ill-formed input is replaced by U+FFFD, as Windows does unless MB_ERR_INVALID_CHARS is given.
#include "ole/api.h"

#include <new>
#include <string>

#include "zem/base/utf.h"
#include "catch_all.h"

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

int toWide(UINT codePage, DWORD flags, const char* src, int srcLength, LPOLESTR dst, int dstCapacity) {
    if (!isSupportedCodePage(codePage) || src == nullptr || srcLength == 0 || srcLength < -1 || dstCapacity < 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A length of -1 means NUL-terminated, the NUL included in the result.
    const size_t length = srcLength == -1 ? std::char_traits<char>::length(src) + 1 : static_cast<size_t>(srcLength);
    const std::string_view text(src, length);
    std::u16string converted;
    converted.reserve(length);
    for (size_t i = 0; i < length;) {
        const auto cp = zem::base::nextUtf8(text, i);
        if (!cp && (flags & kErrorOnInvalid)) {
            setLastError(kErrorNoUnicodeTranslation);
            return 0;
        }
        zem::base::appendUtf16(converted, cp.value_or(kReplacement));
    }
    return deliver(converted, dst, dstCapacity);
}

int toNarrow(UINT codePage, DWORD flags, LPCOLESTR src, int srcLength, char* dst, int dstCapacity,
             const char* defaultChar, BOOL* usedDefault) {
    if (!isSupportedCodePage(codePage) || src == nullptr || srcLength == 0 || srcLength < -1 || dstCapacity < 0 ||
        (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefault != nullptr))) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length =
        srcLength == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(srcLength);
    const std::u16string_view text(src, length);
    std::string converted;
    converted.reserve(length);
    bool replaced = false;
    for (size_t i = 0; i < length;) {
        const auto cp = zem::base::nextUtf16(text, i);
        if (!cp) {
            if (flags & kErrorOnInvalid) {
                setLastError(kErrorNoUnicodeTranslation);
                return 0;
            }
            replaced = true;
            if (defaultChar != nullptr) {
                converted += defaultChar;
                continue;
            }
        }
        zem::base::appendUtf8(converted, cp.value_or(kReplacement));
    }
    if (usedDefault != nullptr) *usedDefault = replaced ? TRUE : FALSE;
    return deliver(converted, dst, dstCapacity);
}

}  // namespace

// The conversions work through a string of their own; running out of memory for it is a
// failure with the last error set, as every other failure of these functions.
ZEM_OLE_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLength, LPOLESTR dst,
                                    int dstCapacity) try {
    return toWide(codePage, flags, src, srcLength, dst, dstCapacity);
} catch (const std::bad_alloc&) {
    setLastError(ERROR_OUTOFMEMORY);
    return 0;
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCOLESTR src, int srcLength, char* dst,
                                    int dstCapacity, const char* defaultChar, BOOL* usedDefault) try {
    return toNarrow(codePage, flags, src, srcLength, dst, dstCapacity, defaultChar, usedDefault);
} catch (const std::bad_alloc&) {
    setLastError(ERROR_OUTOFMEMORY);
    return 0;
} ZEM_OLE_CATCH_LAST_ERROR(0)
