// Owner of one VARIANT: whatever it holds is cleared exactly once. The VARIANT
// itself stays the plain C struct so that it can be handed to interfaces as is.
#pragma once

#include <string_view>
#include <utility>

#include "atl/bstr.h"
#include "atl/hresult_propagation.h"
#include "ole/api.h"

namespace zem::atl {

class Variant {
public:
    Variant() noexcept { VariantInit(&v_); }
    Variant(const Variant& other) : Variant() { ThrowIfFailed(VariantCopy(&v_, &other.v_)); }
    Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
    ~Variant() { Clear(); }

    Variant& operator=(const Variant& other) {
        if (this != &other) {
            Variant copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            Clear();
            v_ = other.v_;
            VariantInit(&other.v_);
        }
        return *this;
    }

    // A copy of a VARIANT the caller keeps; a failed copy throws its HRESULT.
    static Variant CopyOf(const VARIANT& source) {
        Variant result;
        ThrowIfFailed(VariantCopy(&result.v_, &source));
        return result;
    }

    static Variant MakeI4(LONG value) noexcept {
        Variant v;
        v.v_.vt = VT_I4;
        v.v_.lVal = value;
        return v;
    }
    static Variant MakeI8(LONGLONG value) noexcept {
        Variant v;
        v.v_.vt = VT_I8;
        v.v_.llVal = value;
        return v;
    }
    static Variant MakeR8(DOUBLE value) noexcept {
        Variant v;
        v.v_.vt = VT_R8;
        v.v_.dblVal = value;
        return v;
    }
    static Variant MakeBool(bool value) noexcept {
        Variant v;
        v.v_.vt = VT_BOOL;
        v.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }
    // Takes the text's ownership; an empty Bstr becomes an empty (null) BSTR value.
    static Variant MakeBstr(Bstr text) noexcept {
        Variant v;
        v.v_.vt = VT_BSTR;
        v.v_.bstrVal = text.Detach();
        return v;
    }
    static Variant MakeBstr(std::string_view utf8) { return MakeBstr(Bstr(utf8)); }
    static Variant MakeBstr(OleStringView text) { return MakeBstr(Bstr(text)); }

    VARTYPE vt() const noexcept { return v_.vt; }
    VARIANT* get() noexcept { return &v_; }
    const VARIANT* get() const noexcept { return &v_; }
    const VARIANT& operator*() const noexcept { return v_; }
    const VARIANT* operator->() const noexcept { return &v_; }

    // For [out] VARIANTs: clears what was held, then lends the slot.
    VARIANT* put() noexcept {
        Clear();
        return &v_;
    }
    // Adopts the contents of `source`, which is left empty.
    void Attach(VARIANT& source) noexcept {
        Clear();
        v_ = source;
        VariantInit(&source);
    }
    // Hands the contents to the caller, who must clear them.
    [[nodiscard]] VARIANT Detach() noexcept {
        VARIANT out = v_;
        VariantInit(&v_);
        return out;
    }
    void Clear() noexcept {
        VariantClear(&v_);
        VariantInit(&v_);
    }

    // For [out] VARIANTs: a copy owned by the caller.
    HRESULT CopyTo(VARIANT* out) const noexcept {
        if (!out) return E_POINTER;
        VariantInit(out);
        return VariantCopy(out, &v_);
    }
    // Converts in place; on failure the value is left as it was.
    HRESULT ChangeType(VARTYPE type, USHORT flags = 0) noexcept {
        Variant converted;
        const HRESULT hr = VariantChangeType(&converted.v_, &v_, flags, type);
        if (SUCCEEDED(hr)) *this = std::move(converted);
        return hr;
    }

private:
    VARIANT v_;
};

}  // namespace zem::atl
