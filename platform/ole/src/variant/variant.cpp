// VARIANT lifetime: initialise, clear (freeing what the variant owns), copy (deep for texts
// and arrays, a new reference for interfaces), copy through references; and text comparison.
#include "variant/internal.h"

#include <cstring>
#include "catch_all.h"

namespace zem::ole::detail {

namespace {

bool isScalarBaseType(VARTYPE base) {
    switch (base) {
        case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
        case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL: case VT_I1:
        case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        case VT_RECORD:
            return true;
        default:
            return false;
    }
}

// Size of the value a reference of base type `base` points at, 0 when it is not a plain value.
size_t referencedSize(VARTYPE base) {
    switch (base) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
        case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
        case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
        default: return 0;
    }
}

}  // namespace

bool isValidVariantType(VARTYPE vt) {
    if (vt & VT_RESERVED) return false;
    const VARTYPE base = vt & VT_TYPEMASK;
    if (vt & VT_ARRAY) return isScalarBaseType(base) || base == VT_VARIANT;
    if (vt & VT_BYREF) return isScalarBaseType(base) || base == VT_VARIANT;
    if (vt != base) return false;
    return base == VT_EMPTY || base == VT_NULL || isScalarBaseType(base);
}

HRESULT borrowReferenced(const VARIANT& source, VARIANT* view) {
    if (!isValidVariantType(source.vt)) return DISP_E_BADVARTYPE;
    if ((source.vt & VT_BYREF) == 0) {
        *view = source;
        return S_OK;
    }
    if (source.byref == nullptr) return E_INVALIDARG;
    const VARTYPE base = source.vt & ~VT_BYREF;
    VARIANT result{};
    if (base == VT_VARIANT) {
        // One level of indirection only: a reference to a reference is not a value.
        if (source.pvarVal->vt & VT_BYREF) return E_INVALIDARG;
        if (!isValidVariantType(source.pvarVal->vt)) return DISP_E_BADVARTYPE;
        *view = *source.pvarVal;
        return S_OK;
    }
    if (base & VT_ARRAY) {
        result.parray = *source.pparray;
    } else if (base == VT_DECIMAL) {
        result.decVal = *source.pdecVal;
    } else if (base == VT_RECORD) {
        return DISP_E_BADVARTYPE;
    } else {
        std::memcpy(&result.llVal, source.byref, referencedSize(base));
    }
    result.vt = base;
    *view = result;
    return S_OK;
}

HRESULT copyVariantInto(VARIANT* out, const VARIANT& source) {
    VARIANT copy = source;
    HRESULT hr = S_OK;
    if (source.vt == VT_BSTR) {
        if (source.bstrVal != nullptr) {
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source.bstrVal),
                                                 SysStringByteLen(source.bstrVal));
            if (copy.bstrVal == nullptr) hr = E_OUTOFMEMORY;
        }
    } else if (source.vt == VT_UNKNOWN || source.vt == VT_DISPATCH) {
        if (source.punkVal != nullptr) source.punkVal->AddRef();
    } else if ((source.vt & VT_ARRAY) && (source.vt & VT_BYREF) == 0) {
        hr = SafeArrayCopy(source.parray, &copy.parray);
    } else if (source.vt == VT_RECORD) {
        // Records need their IRecordInfo to be copied, which this platform does not provide.
        hr = DISP_E_BADVARTYPE;
    }
    if (FAILED(hr)) {
        VariantInit(out);
        return hr;
    }
    *out = copy;
    return S_OK;
}

}  // namespace zem::ole::detail

using namespace zem::ole::detail;

ZEM_OLE_API void VariantInit(VARIANT* v) try {
    if (v == nullptr) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
} ZEM_OLE_CATCH_VOID()

ZEM_OLE_API HRESULT VariantClear(VARIANT* v) try {
    if (v == nullptr) return E_INVALIDARG;
    if (!isValidVariantType(v->vt)) return DISP_E_BADVARTYPE;
    if ((v->vt & VT_BYREF) == 0) {
        if (v->vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayDestroy(v->parray);
            if (FAILED(hr)) return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
            if (v->punkVal != nullptr) v->punkVal->Release();
        }
    }
    v->vt = VT_EMPTY;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) try {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (dest == src) return S_OK;
    if (!isValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) return hr;
    return copyVariantInto(dest, *src);
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) try {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if ((src->vt & VT_BYREF) == 0) return VariantCopy(dest, src);
    VARIANT view;
    HRESULT hr = borrowReferenced(*src, &view);
    if (FAILED(hr)) return hr;
    VARIANT copy;
    hr = copyVariantInto(&copy, view);
    if (FAILED(hr)) return hr;
    // `dest` may be `src`, which as a reference owns nothing; clearing after the copy keeps
    // the referenced value alive while it is read.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
} ZEM_OLE_CATCH_RETURN()

namespace {

constexpr ULONG kIgnoreCase = 0x00000001;  // NORM_IGNORECASE

OLECHAR foldCase(OLECHAR c) {
    // Basic Latin and Latin-1 letters; other scripts compare by code unit.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<OLECHAR>(c + 0x20);
    return c;
}

}  // namespace

ZEM_OLE_API HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG flags) try {
    // A null BSTR is the empty text.
    const UINT leftLength = SysStringLen(left);
    const UINT rightLength = SysStringLen(right);
    const UINT common = leftLength < rightLength ? leftLength : rightLength;
    const bool ignoreCase = (flags & kIgnoreCase) != 0;
    for (UINT i = 0; i < common; ++i) {
        OLECHAR a = left[i];
        OLECHAR b = right[i];
        if (ignoreCase) {
            a = foldCase(a);
            b = foldCase(b);
        }
        if (a != b) return a < b ? VARCMP_LT : VARCMP_GT;
    }
    if (leftLength == rightLength) return VARCMP_EQ;
    return leftLength < rightLength ? VARCMP_LT : VARCMP_GT;
} ZEM_OLE_CATCH_RETURN()
