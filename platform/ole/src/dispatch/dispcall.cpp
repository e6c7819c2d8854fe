// DispCallFunc: a call whose signature is known only at run time, made with
// libffi in the platform's C calling convention (x86-64 System V here; the
// Windows convention names all mean that one convention).
#include <ffi.h>

#include <cstring>
#include <vector>

#include "dispatch/ffi_types.h"
#include "ole/api.h"
#include "catch_all.h"

namespace {

// Makes a call from a signature given as VARTYPEs at run time. DispCallFunc finds the target in a
// vtable or takes it as a plain address, then describes the return value and each argument to
// libffi through FfiTypeOf. Argument values are not copied first: ValueOf hands libffi the address
// inside each VARIANT. The return value lands in a raw buffer, which StoreResult turns into a
// tagged VARIANT.
constexpr HRESULT DISP_E_BADCALLEE = ZEM_HR(0x80020010);

// A VARIANT or DECIMAL passed by value is a plain struct of eight-byte words.
struct StructType {
    // libffi wants the member list to end in null, hence one element more than there are words. A
    // 24-byte VARIANT has 3 words and so 4 entries, the last overwritten with null.
    explicit StructType(size_t words) : elements(words + 1, &ffi_type_uint64) {
        elements.back() = nullptr;
        type.size = 0;
        type.alignment = 0;
        type.type = FFI_TYPE_STRUCT;
        type.elements = elements.data();
        // Fills in size and alignment.
        ffi_cif cif;
        // Size and alignment start at zero so that libffi computes them, here by taking the struct
        // as the return type of a call without arguments.
        ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 0, &type, nullptr);
    }
    // type.elements points into this vector's storage, so a copied StructType would still refer to
    // the source's elements. The two instances are function-local statics and stay in place.
    std::vector<ffi_type*> elements;
    ffi_type type{};
};

ffi_type* VariantType() {
    static StructType variant(sizeof(VARIANT) / 8);
    return &variant.type;
}
ffi_type* DecimalType() {
    static StructType decimal(sizeof(DECIMAL) / 8);
    return &decimal.type;
}

}  // namespace

// The libffi type of a value of `vt`, or null when it cannot be passed.
ffi_type* zem::ole::dispatch::FfiTypeOf(VARTYPE vt) {
    // Tested before the switch, so that VT_BYREF | VT_I4 is a pointer and not a 32-bit integer.
    if (vt & (VT_BYREF | VT_ARRAY)) return &ffi_type_pointer;
    switch (vt) {
        case VT_EMPTY: case VT_VOID: return &ffi_type_void;
        case VT_I1: return &ffi_type_sint8;
        case VT_UI1: return &ffi_type_uint8;
        case VT_I2: case VT_BOOL: return &ffi_type_sint16;
        case VT_UI2: return &ffi_type_uint16;
        case VT_I4: case VT_INT: case VT_ERROR: case VT_HRESULT: return &ffi_type_sint32;
        case VT_UI4: case VT_UINT: return &ffi_type_uint32;
        case VT_I8: case VT_CY: return &ffi_type_sint64;
        case VT_UI8: return &ffi_type_uint64;
        case VT_R4: return &ffi_type_float;
        case VT_R8: case VT_DATE: return &ffi_type_double;
        case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: case VT_PTR: case VT_SAFEARRAY: case VT_LPSTR:
        case VT_LPWSTR: case VT_RECORD:
            return &ffi_type_pointer;
        case VT_VARIANT: return VariantType();
        case VT_DECIMAL: return DecimalType();
        default: return nullptr;
    }
}

namespace {

using zem::ole::dispatch::FfiTypeOf;

// Where the value of an argument of `vt` lies inside its VARIANT.
void* ValueOf(VARIANT* arg, VARTYPE vt) {
    // A DECIMAL overlays the whole VARIANT, vt included, so both types start at its first byte.
    // The other values share the union at llVal, whatever their width.
    if (vt == VT_VARIANT || vt == VT_DECIMAL) return arg;
    return &arg->llVal;
}

void StoreResult(VARIANT* result, VARTYPE vt, const void* raw) {
    // This overwrites without freeing, so the caller's VARIANT must not own anything on entry. For
    // a void return it stays VT_EMPTY.
    VariantInit(result);
    if (vt == VT_EMPTY || vt == VT_VOID) return;
    if (vt == VT_VARIANT) {
        std::memcpy(result, raw, sizeof(VARIANT));
        return;
    }
    if (vt == VT_DECIMAL) {
        std::memcpy(&result->decVal, raw, sizeof(DECIMAL));
        // The DECIMAL copy also covers the bytes of vt, so the tag has to be set after it.
        result->vt = VT_DECIMAL;
        return;
    }
    // libffi widens small integral results to a full register.
    const ffi_arg word = *static_cast<const ffi_arg*>(raw);
    // Each cast keeps the low bits of the widened word: a SHORT of -2 comes back sign-extended and
    // is narrowed to -2 again. Floating-point values are not widened and are copied from the
    // buffer as they are.
    switch (vt) {
        case VT_I1: result->cVal = static_cast<CHAR>(word); break;
        case VT_UI1: result->bVal = static_cast<BYTE>(word); break;
        case VT_I2: case VT_BOOL: result->iVal = static_cast<SHORT>(word); break;
        case VT_UI2: result->uiVal = static_cast<USHORT>(word); break;
        case VT_I4: case VT_INT: case VT_ERROR: case VT_HRESULT: result->lVal = static_cast<LONG>(word); break;
        case VT_UI4: case VT_UINT: result->ulVal = static_cast<ULONG>(word); break;
        case VT_R4: std::memcpy(&result->fltVal, raw, sizeof(float)); break;
        case VT_R8: case VT_DATE: std::memcpy(&result->dblVal, raw, sizeof(double)); break;
        default: std::memcpy(&result->llVal, raw, sizeof(uint64_t)); break;
    }
    result->vt = vt;
}

}  // namespace

ZEM_OLE_API HRESULT DispCallFunc(void* instance, ULONG_PTR offset, CALLCONV callConv, VARTYPE returnType,
                                 UINT count, VARTYPE* argTypes, VARIANTARG** args, VARIANT* result) try {
    if (count && (!argTypes || !args)) return E_INVALIDARG;
    if (callConv < CC_FASTCALL || callConv >= CC_MAX) return DISP_E_BADCALLEE;
    void* function = nullptr;
    // With an instance, offset counts bytes into its vtable: 24 selects entry 3 when pointers have
    // eight bytes. Without one, offset is itself the function's address.
    if (instance) {
        if (offset % sizeof(void*) != 0) return E_INVALIDARG;
        void** vtable = *static_cast<void***>(instance);
        function = vtable[offset / sizeof(void*)];
    } else {
        function = reinterpret_cast<void*>(offset);
    }
    if (!function) return E_INVALIDARG;

    ffi_type* returnFfi = FfiTypeOf(returnType);
    if (!returnFfi) return DISP_E_BADVARTYPE;
    try {
        const UINT total = count + (instance ? 1 : 0);
        std::vector<ffi_type*> types;
        std::vector<void*> values;
        types.reserve(total);
        values.reserve(total);
        // libffi takes the address of every argument value, so the instance pointer needs a
        // variable that lives until ffi_call.
        void* self = instance;
        if (instance) {
            types.push_back(&ffi_type_pointer);
            values.push_back(&self);
        }
        for (UINT i = 0; i < count; ++i) {
            ffi_type* type = FfiTypeOf(argTypes[i]);
            // The void type is valid only for a return value; as an argument it has nothing to
            // pass.
            if (!type || type == &ffi_type_void || !args[i]) return DISP_E_BADVARTYPE;
            types.push_back(type);
            values.push_back(ValueOf(args[i], argTypes[i]));
        }
        ffi_cif cif;
        if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, total, returnFfi, types.data()) != FFI_OK) return E_INVALIDARG;
        // Holds the largest return type, a VARIANT by value, and also the full register that
        // libffi writes for a small integer.
        alignas(16) unsigned char raw[sizeof(VARIANT) + 8] = {};
        ffi_call(&cif, FFI_FN(function), raw, values.data());
        if (result) StoreResult(result, returnType, raw);
        // S_OK means only that the call was made. An HRESULT returned by the callee is found in
        // result.
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
} ZEM_OLE_CATCH_RETURN()
