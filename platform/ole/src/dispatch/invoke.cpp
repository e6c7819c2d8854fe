// ITypeInfo::Invoke: a late-bound call turned into a vtable call, as OLE
// Automation does it. Arguments arrive last first; each is coerced to the
// declared type of its parameter; omitted optional ones take their defaults;
// [out] parameters are written back through VT_BYREF arguments; [retval]
// becomes the result; a failure with an error object becomes DISP_E_EXCEPTION.
#include <vector>

#include "typelib/model.h"
#include "catch_all.h"
#include "ole/owners.h"

namespace zem::ole::typelib {

namespace {

// Turns a late-bound call into a vtable call. InvokeMember picks the function with Choose, and
// Call::Prepare converts the DISPPARAMS into one Slot per declared parameter, throwing Failure
// when an argument does not fit. DispCallFunc then reads each slot's `passed` value, while `owned`
// keeps what must be freed or handed back. After a successful call, write-backs and the result are
// moved out of the slots. The thread's error object is cleared before the call and collected by
// FillException if the callee fails.
bool IsMissing(const VARIANT* v) { return v && v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND; }

// Follows one level only. A reference with a null pvarVal is returned as it is, so the result is
// non-null for a non-null argument.
const VARIANT* Deref(const VARIANT* v) {
    return v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal ? v->pvarVal : v;
}

// Thrown while the slots are filled and caught in InvokeMember, which returns hr and reports
// argIndex unless it is -1.
struct Failure {
    HRESULT hr;
    int argIndex;  // index into rgvarg, or -1
};

const TypeModel* Resolve(const LibraryModel& model, HREFTYPE ref) {
    if (ref & kExternalRef) {
        const UINT index = ref & ~kExternalRef;
        if (index >= model.externals.size()) return nullptr;
        // An external reference is matched by GUID against the standard library alone; a type from
        // elsewhere gives null, as does an index out of range.
        for (const TypeModel& type : StandardLibrary()->types) {
            if (IsEqualGUID(type.guid, model.externals[index].guid)) return &type;
        }
        return nullptr;
    }
    const UINT index = ref & kRefIndexMask;
    return index < model.types.size() ? &model.types[index] : nullptr;
}

// Decides whether PointeeVartype tags an interface pointer VT_DISPATCH or VT_UNKNOWN. IDispatch is
// matched by GUID too, whatever its kind and flags say.
bool IsDispatchable(const TypeModel& type) {
    return type.kind == TKIND_DISPATCH || (type.flags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE)) ||
           IsEqualGUID(type.guid, IID_IDispatch);
}

// One parameter on its way into the call and back out of it.
struct Slot {
    // Both start out empty, so the destructor can clear `owned` even when Prepare throws before
    // reaching this slot.
    Slot() {
        VariantInit(&owned);
        VariantInit(&passed);
    }
    // `passed` may hold the address of `owned` or `borrowedArray` in the same slot, and a copy
    // would point back into the original.
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
        // `passed` is not cleared: it is often a bitwise copy of `owned`, and clearing both would
        // free the same value twice.
        VariantClear(&owned);
    }

    VARIANT owned;        // a value made for the call, freed after it
    VARIANT passed;       // what DispCallFunc reads (not owned)
    VARTYPE passType = VT_EMPTY;
    VARIANT* writeBack = nullptr;  // the caller's VARIANT that receives `owned` after the call
    bool isRetval = false;
    zem::ole::ComPtr<IUnknown> queried;  // an interface asked of the argument for the call
    SAFEARRAY* borrowedArray = nullptr;
};

class Call {
public:
    Call(const LibraryModel& model, const FuncModel& func, DISPPARAMS& params)
        : model_(model), func_(func), params_(params) {}

    // Fills the slots; throws Failure.
    void Prepare(std::vector<Slot>& slots) {
        // The caller does not supply the [retval] parameter, so it is not counted among those that
        // need an argument.
        const size_t inCount = func_.params.size() - (func_.HasRetval() ? 1 : 0);
        const UINT named = params_.cNamedArgs;
        // Cannot wrap below zero, because InvokeMember has already refused more named arguments
        // than arguments.
        const UINT positional = params_.cArgs - named;
        const bool isPut = func_.invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF);
        if (positional > inCount) throw Failure{DISP_E_BADPARAMCOUNT, -1};

        std::vector<int> given(inCount, -1);  // rgvarg index of each parameter's argument
        // Named arguments come first in rgvarg and positional ones follow in reverse. With three
        // arguments, one of them named, parameter 0 takes index 2, parameter 1 takes index 1, and
        // index 0 is the named one.
        for (UINT k = 0; k < positional; ++k) given[k] = static_cast<int>(params_.cArgs - 1 - k);
        bool putValueGiven = false;
        for (UINT i = 0; i < named; ++i) {
            const DISPID id = params_.rgdispidNamedArgs[i];
            size_t target;
            // The new value of a property put always goes to the last input parameter. For an
            // indexed property with two inputs, the index is parameter 0 and the value parameter
            // 1. Below, a put may not name that last parameter by its ordinary position.
            if (id == DISPID_PROPERTYPUT && isPut && inCount > 0) {
                target = inCount - 1;
                putValueGiven = true;
            } else if (id >= 0 && static_cast<size_t>(id) < inCount && !(isPut && static_cast<size_t>(id) + 1 == inCount)) {
                target = static_cast<size_t>(id);
            } else {
                throw Failure{DISP_E_PARAMNOTFOUND, static_cast<int>(i)};
            }
            // The parameter already has an argument, either a positional one or an earlier named
            // one.
            if (given[target] >= 0) throw Failure{DISP_E_PARAMNOTFOUND, static_cast<int>(i)};
            given[target] = static_cast<int>(i);
        }
        // The value of a put must be named DISPID_PROPERTYPUT; a positional argument in its place
        // does not count.
        if (isPut && !putValueGiven) throw Failure{DISP_E_PARAMNOTOPTIONAL, -1};

        // One slot for each declared parameter, [retval] included, since the callee expects them
        // all. The vector must keep its size from here on, because slots point into themselves.
        slots = std::vector<Slot>(func_.params.size());
        for (size_t p = 0; p < inCount; ++p) {
            const ParamModel& param = func_.params[p];
            const USHORT flags = param.elem.paramdesc.wParamFlags;
            const VARIANT* arg = given[p] >= 0 ? &params_.rgvarg[given[p]] : nullptr;
            const int argIndex = given[p];
            if (!arg || IsMissing(Deref(arg))) {
                // A declared default wins over the optional flag. If no argument was given,
                // argIndex is -1, so a default that fails to convert blames no argument.
                if (flags & PARAMFLAG_FHASDEFAULT) {
                    Marshal(slots[p], param, &param.elem.paramdesc.pparamdescex->varDefaultValue, argIndex);
                    continue;
                }
                if (!(flags & PARAMFLAG_FOPT)) {
                    // An argument that is present but marked as missing is reported by its index.
                    // One that is absent altogether makes the argument count wrong.
                    throw Failure{arg ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT, arg ? argIndex : -1};
                }
                // The same marker that IsMissing recognises, so a callee taking a VARIANT can tell
                // that the argument was omitted.
                static const VARIANT missing = [] {
                    VARIANT v;
                    VariantInit(&v);
                    v.vt = VT_ERROR;
                    v.scode = DISP_E_PARAMNOTFOUND;
                    return v;
                }();
                Marshal(slots[p], param, &missing, argIndex);
                continue;
            }
            Marshal(slots[p], param, arg, argIndex);
        }
        if (func_.HasRetval()) PrepareRetval(slots.back(), func_.params.back());
    }

private:
    // Reduces conversion errors to a type mismatch but lets an overflow through: 70000 offered to
    // a VT_I2 parameter is reported as DISP_E_OVERFLOW.
    [[noreturn]] static void Mismatch(int argIndex, HRESULT hr = DISP_E_TYPEMISMATCH) {
        throw Failure{hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH, argIndex};
    }

    // Works in two steps: a copy that removes any VT_BYREF, then the conversion. The temporary is
    // cleared before a failure is thrown. `out` must be initialised, because VariantChangeType
    // releases what it holds.
    static void Coerce(VARIANT& out, const VARIANT* arg, VARTYPE vt, int argIndex) {
        VARIANT plain;
        VariantInit(&plain);
        HRESULT hr = VariantCopyInd(&plain, arg);
        if (SUCCEEDED(hr)) hr = VariantChangeType(&out, &plain, 0, vt);
        VariantClear(&plain);
        if (FAILED(hr)) Mismatch(argIndex, hr);
    }

    // The VARTYPE a pointer parameter points at, as a VARIANT would hold it.
    VARTYPE PointeeVartype(const TYPEDESC& pointee) const {
        // A SAFEARRAY of BSTR becomes VT_ARRAY | VT_BSTR.
        if (pointee.vt == VT_SAFEARRAY) return VT_ARRAY | pointee.lptdesc->vt;
        // This is an interface pointer returned through a pointer. A type that cannot be resolved
        // counts as VT_UNKNOWN.
        if (pointee.vt == VT_PTR && pointee.lptdesc->vt == VT_USERDEFINED) {
            const TypeModel* target = Resolve(model_, pointee.lptdesc->hreftype);
            return target && IsDispatchable(*target) ? VT_DISPATCH : VT_UNKNOWN;
        }
        return pointee.vt;
    }

    void InterfaceIn(Slot& slot, const TYPEDESC& userType, const VARIANT* arg, int argIndex) {
        const VARIANT* value = Deref(arg);
        if (value->vt == (VT_BYREF | VT_DISPATCH) || value->vt == (VT_BYREF | VT_UNKNOWN)) {
            IUnknown* unknown = *value->ppunkVal;
            VARIANT tmp;
            VariantInit(&tmp);
            // Wraps the referenced pointer without AddRef, so it must not be cleared. The second
            // pass sees a plain VT_UNKNOWN and does not recurse again.
            tmp.vt = VT_UNKNOWN;
            tmp.punkVal = unknown;
            InterfaceIn(slot, userType, &tmp, argIndex);
            return;
        }
        IUnknown* unknown = nullptr;
        if (value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN)
            unknown = value->punkVal;
        else if (value->vt != VT_EMPTY && value->vt != VT_NULL)
            Mismatch(argIndex);
        slot.passType = VT_UNKNOWN;
        slot.passed.vt = VT_UNKNOWN;
        slot.passed.punkVal = nullptr;
        // VT_EMPTY, VT_NULL and a null interface pointer all reach the callee as a null pointer.
        if (!unknown) return;
        const TypeModel* target = Resolve(model_, userType.hreftype);
        if (!target) Mismatch(argIndex);
        void* itf = nullptr;
        // The callee uses the vtable of the declared interface, so the pointer in the VARIANT
        // cannot be passed as it is. `queried` holds the new reference until the slot is destroyed
        // after the call.
        if (FAILED(unknown->QueryInterface(target->guid, &itf)) || !itf) Mismatch(argIndex);
        slot.queried.Attach(static_cast<IUnknown*>(itf));
        slot.passed.punkVal = slot.queried.get();
    }

    void Marshal(Slot& slot, const ParamModel& param, const VARIANT* arg, int argIndex) {
        const TYPEDESC& t = param.elem.tdesc;
        const USHORT flags = param.elem.paramdesc.wParamFlags;
        switch (t.vt) {
            case VT_VARIANT: {
                if (FAILED(VariantCopyInd(&slot.owned, arg))) Mismatch(argIndex);
                slot.passType = VT_VARIANT;
                // A bitwise copy for DispCallFunc to read; `owned` remains the one that is freed.
                slot.passed = slot.owned;
                return;
            }
            case VT_SAFEARRAY: {
                const VARIANT* value = Deref(arg);
                const VARTYPE want = VT_ARRAY | t.lptdesc->vt;
                slot.passType = VT_ARRAY | t.lptdesc->vt;
                // Arrays are lent to the callee, and their element type must match exactly; no
                // elements are converted.
                if (value->vt == want) {
                    slot.passed.parray = value->parray;
                } else if (value->vt == (VT_BYREF | want)) {
                    slot.passed.parray = *value->pparray;
                } else {
                    Mismatch(argIndex);
                }
                return;
            }
            case VT_PTR: break;
            case VT_USERDEFINED: case VT_VOID: case VT_HRESULT: case VT_EMPTY: case VT_NULL:
                throw Failure{DISP_E_BADVARTYPE, argIndex};
            default: {
                Coerce(slot.owned, arg, t.vt, argIndex);
                slot.passType = t.vt;
                slot.passed = slot.owned;
                return;
            }
        }

        const TYPEDESC& pointee = *t.lptdesc;
        if (pointee.vt == VT_USERDEFINED) {
            InterfaceIn(slot, pointee, arg, argIndex);
            return;
        }
        // To FfiTypeOf this simply means a pointer: it tests VT_BYREF first, so VT_VOID is not
        // taken for a missing value.
        slot.passType = VT_BYREF | VT_VOID;
        if (pointee.vt == VT_VARIANT) {
            if (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal) {
                slot.passed.byref = arg->pvarVal;  // the callee writes straight into the caller's VARIANT
            } else {
                if (FAILED(VariantCopyInd(&slot.owned, arg))) Mismatch(argIndex);
                // The argument was given by value, so the callee gets a private copy, and whatever
                // it writes there is discarded with the slot.
                slot.passed.byref = &slot.owned;
            }
            return;
        }
        const VARTYPE base = PointeeVartype(pointee);
        // The caller's storage already has the right type, so the callee works on it directly and
        // no write-back is needed.
        if (arg->vt == (VT_BYREF | base)) {
            slot.passed.byref = arg->byref;
            return;
        }
        if (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal) {
            VARIANT* inner = arg->pvarVal;
            // The caller's VARIANT may hold another type, so the callee gets storage of its own.
            // An [in] value is converted into it first: a VT_I2 of 5 for a VT_I4 pointer becomes a
            // VT_I4 of 5.
            if ((flags & PARAMFLAG_FIN) && inner->vt != VT_EMPTY) {
                Coerce(slot.owned, inner, base, argIndex);
            } else {
                // Nothing to pass in. The tag tells the write-back and VariantClear what type of
                // value the callee leaves in the union.
                slot.owned.vt = base;
            }
            slot.writeBack = inner;
            slot.passed.byref = &slot.owned.llVal;
            return;
        }
        // An argument given by value has nowhere to receive the output of a parameter that is not
        // [in].
        if (!(flags & PARAMFLAG_FIN)) Mismatch(argIndex);
        if (arg->vt == base && (base & VT_ARRAY)) {
            // An [in] array passed by value is lent, not copied: the callee must not free it.
            slot.borrowedArray = arg->parray;
            // The callee expects a pointer to the array pointer; the slot's own copy of it
            // supplies that address and leaves the caller's VARIANT unchanged.
            slot.passed.byref = &slot.borrowedArray;
            return;
        }
        Coerce(slot.owned, arg, base, argIndex);
        slot.passed.byref = &slot.owned.llVal;
    }

    void PrepareRetval(Slot& slot, const ParamModel& param) {
        const TYPEDESC& pointee = *param.elem.tdesc.lptdesc;
        slot.isRetval = true;
        slot.passType = VT_BYREF | VT_VOID;
        if (pointee.vt == VT_VARIANT) {
            // For a VARIANT result the callee fills the whole structure, its vt included. Other
            // types get just the address of the value, so their tag is set here beforehand.
            slot.passed.byref = &slot.owned;
            return;
        }
        slot.owned.vt = PointeeVartype(pointee);
        slot.passed.byref = &slot.owned.llVal;
    }

    const LibraryModel& model_;
    const FuncModel& func_;
    DISPPARAMS& params_;
};

// Returns the first function with this memid whose kind is among the flags, which may combine
// several, such as method and property get. A putref is returned only when put is requested and no
// other function matches, or when put is not requested at all.
const FuncModel* Choose(const TypeModel& type, MEMBERID memid, WORD flags) {
    const FuncModel* fallback = nullptr;
    for (const auto& func : type.funcs) {
        if (func->memid != memid || !(func->invkind & flags)) continue;
        // A value offered to both put and putref goes to the put.
        if (func->invkind == INVOKE_PROPERTYPUTREF && (flags & DISPATCH_PROPERTYPUT)) {
            if (!fallback) fallback = func.get();
            continue;
        }
        return func.get();
    }
    return fallback;
}

void FillException(void* instance, const TypeModel& type, HRESULT hr, EXCEPINFO* excep) {
    zem::ole::ComPtr<IErrorInfo> error;
    GetErrorInfo(0, error.put());  // taken in any case, so that it cannot be mistaken for a later call's
    if (!excep) return;
    *excep = EXCEPINFO{};
    // This is all the caller learns when there is no error object or the instance does not vouch
    // for it.
    excep->scode = hr;
    if (!error) return;
    bool supported = false;
    zem::ole::ComPtr<ISupportErrorInfo> support;
    // An error object counts only if the instance confirms that this interface sets them. S_FALSE
    // means no and is also a success code, hence the comparison with S_OK.
    if (SUCCEEDED(static_cast<IUnknown*>(instance)->QueryInterface(IID_ISupportErrorInfo, support.put_void())) &&
        support)
        supported = support->InterfaceSupportsErrorInfo(type.guid) == S_OK;
    if (supported) {
        error->GetSource(&excep->bstrSource);
        error->GetDescription(&excep->bstrDescription);
        error->GetHelpFile(&excep->bstrHelpFile);
        error->GetHelpContext(&excep->dwHelpContext);
    }
}

}  // namespace

HRESULT InvokeMember(ITypeInfo*, const LibraryModel& model, const TypeModel& type, void* instance, MEMBERID memid,
                     WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    if (!params || params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    bool known = false;
    for (const auto& func : type.funcs) known = known || func->memid == memid;
    if (!known) return DISP_E_MEMBERNOTFOUND;
    const FuncModel* func = Choose(type, memid, flags);
    // The call below goes through a vtable slot, which only a pure virtual function has.
    if (!func || func->funckind != FUNC_PUREVIRTUAL) return DISP_E_MEMBERNOTFOUND;

    // Declared outside the try block, because the slots must outlive the call and the write-back.
    std::vector<Slot> slots;
    try {
        Call(model, *func, *params).Prepare(slots);
    } catch (const Failure& failure) {
        if (argErr && failure.argIndex >= 0) *argErr = static_cast<UINT>(failure.argIndex);
        return failure.hr;
    }

    std::vector<VARTYPE> types;
    std::vector<VARIANTARG*> args;
    for (Slot& slot : slots) {
        types.push_back(slot.passType);
        // Points into the slots, which must therefore not be moved or resized before the call has
        // returned.
        args.push_back(&slot.passed);
    }
    // An error object left over from earlier must not be taken for this call's.
    SetErrorInfo(0, nullptr);
    VARIANT returned;
    VariantInit(&returned);
    // Asking for VT_ERROR lets the returned HRESULT be read as scode, and from here on marks a
    // function whose return value is a status and not a result.
    const VARTYPE returnType = func->returnType.vt == VT_HRESULT ? VARTYPE{VT_ERROR} : func->returnType.vt;
    // DispCallFunc takes a byte offset and divides it again: with eight-byte pointers, slot 7
    // becomes 56 and then entry 7.
    HRESULT hr = DispCallFunc(instance, static_cast<ULONG_PTR>(func->slot) * kPointerSize, CC_STDCALL, returnType,
                              static_cast<UINT>(slots.size()), types.data(), args.data(), &returned);
    // A failure here means that the call was not made; the callee's own failure is examined next.
    if (FAILED(hr)) return hr;
    if (returnType == VT_ERROR && FAILED(returned.scode)) {
        FillException(instance, type, returned.scode, excep);
        return DISP_E_EXCEPTION;
    }

    // Reached only on success, so a failed call leaves these VARIANTs of the caller as they were.
    for (Slot& slot : slots) {
        if (slot.writeBack) {
            VariantClear(slot.writeBack);
            *slot.writeBack = slot.owned;
            // Ownership has moved to the caller's VARIANT; without this reset the slot's
            // destructor would free the value as well.
            VariantInit(&slot.owned);
        }
    }
    if (result) {
        // Frees the old content, so the caller must pass an initialised VARIANT.
        VariantClear(result);
        // A [retval] parameter takes precedence over the function's own return value. If the
        // caller wants no result, the value stays in its slot and is freed there.
        if (!slots.empty() && slots.back().isRetval) {
            *result = slots.back().owned;
            VariantInit(&slots.back().owned);
        } else if (returnType != VT_ERROR && returnType != VT_VOID && returnType != VT_EMPTY) {
            *result = returned;
        }
    }
    return S_OK;
}

}  // namespace zem::ole::typelib

// The type info itself resolves the names; only a null info is answered here.
ZEM_OLE_API HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) try {
    if (!info) return E_INVALIDARG;
    return info->GetIDsOfNames(names, count, ids);
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID id, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excep, UINT* argErr) try {
    // Everything else, including the checks on params, is left to the type info's own Invoke.
    if (!info) return E_INVALIDARG;
    return info->Invoke(instance, id, flags, params, result, excep, argErr);
} ZEM_OLE_CATCH_RETURN()
