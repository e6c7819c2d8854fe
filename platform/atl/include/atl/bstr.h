// Owner of one BSTR, the platform library's (ole/owners.h) with the texts it is made from. Texts
// cross interfaces as UTF-16 BSTRs; inside, code works with UTF-8 std::string, so both
// directions of conversion live here. An
// allocation that fails throws ComError(E_OUTOFMEMORY), which the method's
// catch-all turns into its HRESULT.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "atl/hresult_propagation.h"
#include "ole/api.h"
#include "ole/owners.h"

namespace zem::atl {

class Bstr : public ole::BstrOwner {
public:
    Bstr() noexcept = default;
    explicit Bstr(OleStringView text) : BstrOwner(Allocate(text)) {}
    explicit Bstr(std::string_view utf8) : BstrOwner(FromUtf8(utf8)) {}
    // Literals pick their overload by character type; this keeps `Bstr(OLESTR("x"))` unambiguous.
    explicit Bstr(const OLECHAR* text) : Bstr(OleStringView(text ? text : OLESTR(""))) {}
    explicit Bstr(const char* utf8) : Bstr(std::string_view(utf8 ? utf8 : "")) {}
    Bstr(const Bstr& other) : BstrOwner(other.get() ? Allocate(other.view()) : nullptr) {}
    Bstr(Bstr&& other) noexcept = default;
    ~Bstr() = default;

    Bstr& operator=(const Bstr& other) {
        if (this != &other) {
            Bstr copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Bstr& operator=(Bstr&& other) noexcept = default;

    // A copy of a BSTR the caller keeps (null stays null).
    static Bstr CopyOf(BSTR text) {
        Bstr result;
        if (text) result.Attach(Allocate(OleStringView(text, SysStringLen(text))));
        return result;
    }

    OleStringView view() const noexcept { return {get() ? get() : OLESTR(""), Length()}; }
    std::string ToUtf8() const { return ToUtf8(view()); }

    static std::string ToUtf8(OleStringView text) {
        if (text.empty()) return {};
        const int length = CheckedLength(text.size());
        const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
        THROW_HR_IF(E_OUTOFMEMORY, needed <= 0);
        std::string out(static_cast<size_t>(needed), '\0');
        const int written =
            WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), needed, nullptr, nullptr);
        THROW_HR_IF(E_OUTOFMEMORY, written <= 0);
        out.resize(static_cast<size_t>(written));
        return out;
    }

private:
    static int CheckedLength(size_t size) {
        // Conversion lengths are int; a longer text cannot become a BSTR anyway.
        THROW_HR_IF(E_OUTOFMEMORY, size > static_cast<size_t>(0x3FFFFFFF));
        return static_cast<int>(size);
    }
    static BSTR Allocate(OleStringView text) {
        const UINT length = static_cast<UINT>(CheckedLength(text.size()));
        BSTR s = SysAllocStringLen(text.empty() ? OLESTR("") : text.data(), length);
        THROW_IF_NULL_ALLOC(s);
        return s;
    }
    static BSTR FromUtf8(std::string_view utf8) {
        if (utf8.empty()) return Allocate({});
        const int length = CheckedLength(utf8.size());
        const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
        THROW_HR_IF(E_OUTOFMEMORY, needed <= 0);
        BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(needed));
        THROW_IF_NULL_ALLOC(s);
        const int written = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, s, needed);
        if (written <= 0) {
            SysFreeString(s);
            ThrowHr(E_OUTOFMEMORY);
        }
        if (written < needed) {
            // Keep the length prefix truthful when the second pass wrote less.
            BSTR exact = SysAllocStringLen(s, static_cast<UINT>(written));
            SysFreeString(s);
            THROW_IF_NULL_ALLOC(exact);
            s = exact;
        }
        return s;
    }
};

}  // namespace zem::atl
