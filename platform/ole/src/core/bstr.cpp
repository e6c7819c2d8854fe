// BSTR: a 32-bit byte-length prefix, the characters, and a NUL character after them.
// The pointer handed out addresses the first character, so a BSTR reads as a
// NUL-terminated OLECHAR string while still carrying its exact length (embedded NULs
// and odd byte counts included).
#include "ole/api.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include "catch_all.h"

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);
constexpr size_t kTerminatorBytes = sizeof(OLECHAR);
// The prefix is 32 bits wide; keep the whole block addressable by it.
constexpr uint64_t kMaxByteLength = std::numeric_limits<uint32_t>::max() - kPrefixBytes - kTerminatorBytes - 1;

char* blockOf(BSTR text) { return reinterpret_cast<char*>(text) - kPrefixBytes; }

uint32_t storedByteLength(BSTR text) {
    uint32_t length;
    std::memcpy(&length, blockOf(text), sizeof length);
    return length;
}

// A zeroed block of `byteLength` bytes of content plus prefix and terminator.
BSTR allocateBytes(uint64_t byteLength) {
    if (byteLength > kMaxByteLength) return nullptr;
    // One spare byte keeps a full OLECHAR terminator after an odd byte count.
    const size_t blockSize = kPrefixBytes + static_cast<size_t>(byteLength) + kTerminatorBytes + 1;
    auto* block = static_cast<char*>(std::calloc(1, blockSize));
    if (block == nullptr) return nullptr;
    const auto length = static_cast<uint32_t>(byteLength);
    std::memcpy(block, &length, sizeof length);
    return reinterpret_cast<BSTR>(block + kPrefixBytes);
}

size_t textLength(const OLECHAR* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

ZEM_OLE_API BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) try {
    BSTR result = allocateBytes(byteLength);
    if (result != nullptr && bytes != nullptr) std::memcpy(result, bytes, byteLength);
    return result;
} ZEM_OLE_CATCH_RETURN_VALUE(nullptr)

ZEM_OLE_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length) try {
    BSTR result = allocateBytes(static_cast<uint64_t>(length) * sizeof(OLECHAR));
    if (result != nullptr && text != nullptr) std::memcpy(result, text, static_cast<size_t>(length) * sizeof(OLECHAR));
    return result;
} ZEM_OLE_CATCH_RETURN_VALUE(nullptr)

ZEM_OLE_API BSTR SysAllocString(const OLECHAR* text) try {
    if (text == nullptr) return nullptr;
    const size_t length = textLength(text);
    if (length > std::numeric_limits<UINT>::max()) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
} ZEM_OLE_CATCH_RETURN_VALUE(nullptr)

ZEM_OLE_API INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) try {
    if (target == nullptr) return FALSE;
    BSTR old = *target;
    BSTR fresh = SysAllocStringLen(nullptr, length);
    if (fresh == nullptr) return FALSE;
    if (text != nullptr) {
        // `text` may point into the string being replaced, so copy before freeing it.
        std::memcpy(fresh, text, static_cast<size_t>(length) * sizeof(OLECHAR));
    } else if (old != nullptr) {
        // Without new text the old contents survive, as with realloc.
        const size_t keep = std::min<size_t>(SysStringLen(old), length);
        std::memcpy(fresh, old, keep * sizeof(OLECHAR));
    }
    SysFreeString(old);
    *target = fresh;
    return TRUE;
} ZEM_OLE_CATCH_RETURN_VALUE(FALSE)

ZEM_OLE_API INT SysReAllocString(BSTR* target, const OLECHAR* text) try {
    if (target == nullptr) return FALSE;
    if (text == nullptr) {
        SysFreeString(*target);
        *target = nullptr;
        return TRUE;
    }
    const size_t length = textLength(text);
    if (length > std::numeric_limits<UINT>::max()) return FALSE;
    return SysReAllocStringLen(target, text, static_cast<UINT>(length));
} ZEM_OLE_CATCH_RETURN_VALUE(FALSE)

ZEM_OLE_API void SysFreeString(BSTR text) try {
    if (text != nullptr) std::free(blockOf(text));
} ZEM_OLE_CATCH_VOID()

ZEM_OLE_API UINT SysStringByteLen(BSTR text) try {
    return text == nullptr ? 0 : storedByteLength(text);
} ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API UINT SysStringLen(BSTR text) try {
    return SysStringByteLen(text) / sizeof(OLECHAR);
} ZEM_OLE_CATCH_RETURN_VALUE(0)
