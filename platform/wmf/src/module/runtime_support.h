// What every object of the runtime module shares: result codes beyond those the
// component names, identifier conversions between the libraries' GUID types and
// the interface GUID, and the size-query protocol by which texts and values are
// handed out (ask with a null buffer for the size, then pass a buffer that big).
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "wmf/wmsdk.h"
#include "zem/asf/guid.h"
#include "zem/asf/utf16.h"
#include "zem/base/guid.h"

namespace zem::wmf {

inline constexpr HRESULT ASF_E_BUFFERTOOSMALL = ZEM_HR(0xC00D07D1);
inline constexpr HRESULT ASF_E_INVALIDINDEX = ZEM_HR(0xC00D0805);
inline constexpr HRESULT ASF_E_BADLANGUAGEID = ZEM_HR(0xC00D07D2);
// A value too large for the length type of the method that would hand it out.
inline constexpr HRESULT kValueTooLong = HRESULT_FROM_WIN32(534);  // ERROR_ARITHMETIC_OVERFLOW

inline GUID toGuid(const zem::asf::Guid& id) {
    GUID out;
    static_assert(sizeof(out) == 16);
    std::memcpy(&out, id.bytes().data(), 16);  // both keep the in-memory order of the first three groups
    return out;
}
inline GUID toGuid(const zem::base::Guid& id) {
    GUID out{id.data1, id.data2, id.data3, {}};
    std::memcpy(out.Data4, id.data4.data(), 8);
    return out;
}
inline zem::base::Guid toProfileGuid(const GUID& id) {
    zem::base::Guid out{id.Data1, id.Data2, id.Data3, {}};
    std::memcpy(out.data4.data(), id.Data4, 8);
    return out;
}

// Hands out `bytes` by the size-query protocol: with a null buffer only the
// size; a buffer smaller than the size fails and says how much is needed.
template <class Length>
HRESULT CopyBytesOut(std::span<const uint8_t> bytes, BYTE* buffer, Length* length) {
    if (!length) return E_POINTER;
    if (bytes.size() > std::numeric_limits<Length>::max()) return kValueTooLong;
    const auto needed = static_cast<Length>(bytes.size());
    if (!buffer) {
        *length = needed;
        return S_OK;
    }
    if (*length < needed) {
        *length = needed;
        return ASF_E_BUFFERTOOSMALL;
    }
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    *length = needed;
    return S_OK;
}

// The same for a text, counted in characters with its terminating NUL.
template <class Length>
HRESULT CopyTextOut(std::u16string_view text, WCHAR* buffer, Length* length) {
    if (!length) return E_POINTER;
    if (text.size() + 1 > std::numeric_limits<Length>::max()) return kValueTooLong;
    const auto needed = static_cast<Length>(text.size() + 1);
    if (!buffer) {
        *length = needed;
        return S_OK;
    }
    if (*length < needed) {
        *length = needed;
        return ASF_E_BUFFERTOOSMALL;
    }
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    *length = needed;
    return S_OK;
}

// The interfaces' text is OLECHAR: char16_t here, wchar_t on Windows, UTF-16 code units both.
static_assert(sizeof(WCHAR) == sizeof(char16_t));

// A caller's NUL-terminated text; null gives an empty view.
inline std::u16string_view TextIn(const WCHAR* text) {
    return text ? std::u16string_view(reinterpret_cast<const char16_t*>(text)) : std::u16string_view();
}

// A text of the libraries handed to the interfaces.
inline WCHAR* TextOut(char16_t* text) { return reinterpret_cast<WCHAR*>(text); }

// The path of a file name from the interfaces: UTF-16 on the outside, the file system's own
// encoding inside (UTF-8 on Linux, UTF-16 on Windows), so that any name opens.
inline std::filesystem::path PathOf(std::u16string_view fileName) {
    const std::string utf8 = zem::asf::toUtf8(fileName);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace zem::wmf
