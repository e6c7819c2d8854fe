/*
 * Carries a method call from one apartment to another and brings the answer back, as a frame of
 * VARIANTs. CallThroughProxy copies the arguments into the frame, turns their interface pointers
 * into tokens, sends it, then stores the [out] values in the caller's memory. CallOnStub does the
 * mirror work around DispCallFunc: import, call, export. Both rely on Convert, which rewrites a
 * VARIANT or array in place. Each exported value must be imported at most once, since import
 * assumes that the pointers it meets are tokens and uses them up.
 */
#include "marshal/wire.h"

#include <atomic>
#include <utility>

#include "catch_all.h"
#include "ole/owners.h"

namespace zem::ole::marshal {
namespace {

// A marshalled interface inside a frame. Unused, it gives its reference back when released.
class Token final : public IUnknown {
public:
    explicit Token(const Record& record) : record_(record) {}
    // A token answers to no interface, not even IUnknown; it only needs AddRef and Release, so
    // that VARIANT and SAFEARRAY code can carry and free it like a real pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override try {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    } ZEM_OLE_CATCH_RETURN()
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = --refs_;
        if (left == 0) {
            // Unmarshal sets used_ before it tries, so after any attempt, even a failed one, the
            // record is not released here.
            if (!used_) ReleaseRecord(record_);
            delete this;
        }
        return left;
    }
    HRESULT Unmarshal(REFIID iid, void** ppv) {
        used_ = true;
        return UnmarshalRecord(record_, iid, ppv);
    }

private:
    std::atomic<ULONG> refs_{1};
    Record record_;
    bool used_ = false;
};

// Swaps a pointer for a new token whose initial count of 1 belongs to the slot. After a failure
// the slot is null; a null pointer stays null and counts as success.
HRESULT ExportPointer(IUnknown*& pointer, const IID& iid) {
    if (!pointer) return S_OK;
    // The pointer's reference goes whatever the outcome; a token takes its place.
    const auto exported = zem::ole::ComPtr<IUnknown>::Adopt(std::exchange(pointer, nullptr));
    Record record;
    const HRESULT hr = MarshalToRecord(iid, exported.get(), MSHLFLAGS_NORMAL, record);
    if (FAILED(hr)) return hr;
    try {
        pointer = new Token(record);
    } catch (...) {
        ReleaseRecord(record);  // what the record holds goes with the token it would have been
        throw;
    }
    return S_OK;
}

HRESULT ImportPointer(IUnknown*& pointer, const IID& iid) {
    if (!pointer) return S_OK;
    // The cast is unchecked: the slot must hold what ExportPointer put there. Adopting the slot's
    // reference lets the token go at the end of this function.
    const auto token = zem::ole::ComPtr<Token>::Adopt(static_cast<Token*>(std::exchange(pointer, nullptr)));
    void* object = nullptr;
    const HRESULT hr = token->Unmarshal(iid, &object);
    pointer = FAILED(hr) ? nullptr : static_cast<IUnknown*>(object);
    return hr;
}

template <class Each>
HRESULT EachElement(SAFEARRAY* array, Each each) {
    // A null array, or one without interface or VARIANT elements, has nothing to convert and
    // counts as success.
    if (!array || !(array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT))) return S_OK;
    size_t count = 1;
    // All dimensions are walked as one flat run: bounds of 3 and 4 give 12 elements, and one empty
    // dimension gives none.
    for (USHORT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
    auto* bytes = static_cast<uint8_t*>(array->pvData);
    HRESULT first = S_OK;
    for (size_t i = 0; i < count; ++i) {
        const HRESULT hr = each(bytes + i * array->cbElements);
        // The walk goes on after a failure, and the first failure is the one reported.
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

template <bool Export>
HRESULT Convert(VARIANT& value, const IID& iid) {
    auto pointer = [](IUnknown*& p, const IID& i) { return Export ? ExportPointer(p, i) : ImportPointer(p, i); };
    HRESULT hr = S_OK;
    if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) {
        // The vt stays as it is while a token sits in the slot, so VariantClear on a frame that
        // was never delivered releases the token, and with it the record.
        hr = pointer(value.punkVal, value.vt == VT_DISPATCH ? IID_IDispatch : iid);
    } else if (value.vt & VT_ARRAY) {
        SAFEARRAY* array = value.parray;
        // The mask strips VT_ARRAY: 0x2009 becomes 9, VT_DISPATCH.
        const VARTYPE element = value.vt & VT_TYPEMASK;
        if (element == VT_UNKNOWN || element == VT_DISPATCH) {
            const IID& each = element == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
            hr = EachElement(array, [&](void* slot) { return pointer(*static_cast<IUnknown**>(slot), each); });
        } else if (element == VT_VARIANT) {
            hr = EachElement(array, [](void* slot) { return Convert<Export>(*static_cast<VARIANT*>(slot), IID_IUnknown); });
        }
    } else if (value.vt & VT_BYREF) {
        hr = DISP_E_BADVARTYPE;  // a reference inside a carried value points into the sender's memory
    }
    // Clearing the whole value also frees the elements that were already converted, so no
    // half-converted array travels on.
    if (FAILED(hr)) VariantClear(&value);
    return hr;
}

size_t SizeOfValue(VARTYPE base) {
    switch (base) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: case VT_HRESULT: return 4;
        case VT_VARIANT: return sizeof(VARIANT);
        default: return 8;  // 64-bit values, BSTR, arrays and interfaces
    }
}

// Frees a value of type `base` stored at `target` in the caller's memory.
void FreeAt(void* target, VARTYPE base) {
    if (base == VT_VARIANT) {
        VariantClear(static_cast<VARIANT*>(target));
        return;
    }
    // Wraps the raw bytes in a VARIANT so that VariantClear picks the right release for the type.
    // The bytes at the target stay as they were, so the caller must overwrite them afterwards.
    VARIANT old;
    VariantInit(&old);
    old.vt = base;
    // The members of the VARIANT's union share one address, so copying to llVal fills the member
    // that fits the type.
    std::memcpy(&old.llVal, target, SizeOfValue(base));
    VariantClear(&old);
}

// How each parameter of a call was packed on the caller's side.
struct Packed {
    void* target = nullptr;  // where an [out] value goes back (a pointer parameter or a VT_BYREF VARIANT)
    VARTYPE base = VT_EMPTY;
    bool in = true;
    bool out = false;
    bool asVariant = false;  // a VARIANT parameter that held VT_BYREF: the callee gets a reference again
};

}  // namespace

HRESULT ExportValue(VARIANT& value, const IID& iid) { return Convert<true>(value, iid); }
HRESULT ImportValue(VARIANT& value, const IID& iid) { return Convert<false>(value, iid); }

void ClearWire(std::vector<VARIANT>& wire) {
    for (VARIANT& v : wire) VariantClear(&v);
    wire.clear();
}

HRESULT CallThroughProxy(uint64_t stub, uint64_t ownerApartment, REFIID iid, const MethodPlan& method,
                         void** args, void* result) {
    Frame frame;
    frame.stub = stub;
    frame.iid = iid;
    frame.method = &method;
    const size_t count = method.params.size();
    frame.wire.resize(count);
    std::vector<Packed> packed(count);
    // Packs every argument; a failure leaves the call unmade.
    HRESULT hr = S_OK;
    for (size_t i = 0; i < count && SUCCEEDED(hr); ++i) {
        const ParamPlan& param = method.params[i];
        Packed& p = packed[i];
        VARIANT& w = frame.wire[i];
        VariantInit(&w);
        p.base = param.base;
        p.in = param.in;
        p.out = param.out;
        // Each entry of args points at the storage of an argument, so a pointer parameter needs
        // one more dereference to reach its value.
        const void* source = args[i];
        if (param.pointer) {
            p.target = *static_cast<void* const*>(args[i]);
            if (!p.target) {
                hr = param.out ? E_POINTER : E_INVALIDARG;
                break;
            }
            source = p.target;
        } else if (param.base == VT_VARIANT) {
            const auto* v = static_cast<const VARIANT*>(source);
            if ((v->vt & VT_BYREF) && v->byref) {
                // By reference inside a VARIANT: the value goes over and comes back.
                p.target = v->byref;
                // For example VT_BYREF | VT_BSTR (0x4008) becomes VT_BSTR (8).
                p.base = v->vt & ~VT_BYREF;
                p.out = true;
                p.asVariant = true;
                source = p.target;
                // Made only when the first such argument turns up; CallOnStub takes an empty
                // vector to mean there are none. A later resize to the same count keeps the
                // entries already set.
                frame.variantRefs.resize(count, VT_EMPTY);
                frame.variantRefs[i] = p.base;
            }
        }
        if (!p.in && !p.asVariant) {
            w.vt = p.base == VT_VARIANT ? VARTYPE{VT_EMPTY} : p.base;  // an [out] value starts empty
            continue;
        }
        if (p.base == VT_VARIANT) {
            // VariantCopyInd follows a reference, so the wire gets the value itself; Convert would
            // refuse VT_BYREF.
            hr = VariantCopyInd(&w, static_cast<const VARIANT*>(source));
        } else {
            // The view only borrows the caller's bits and must not be cleared. VariantCopy makes
            // the copy that the frame owns, with its own string or its own reference.
            VARIANT view;
            VariantInit(&view);
            view.vt = p.base;
            std::memcpy(&view.llVal, source, SizeOfValue(p.base));
            hr = VariantCopy(&w, &view);
        }
        if (SUCCEEDED(hr)) hr = ExportValue(w, param.iid);
    }
    if (SUCCEEDED(hr)) hr = Send(ownerApartment, frame);
    // Send's result tells whether the call was delivered, frame.hr how it went. Emptying the wire
    // marks the call as unanswered for the loop below.
    if (SUCCEEDED(hr)) hr = frame.hr;
    else ClearWire(frame.wire);
    // Unpacks [out] values into the caller's memory: [in, out] ones replace what was there.
    const bool answered = frame.wire.size() == count;
    for (size_t i = 0; i < count; ++i) {
        const Packed& p = packed[i];
        if (!p.out || !p.target) continue;
        if (!answered) {
            // Without an answer a pure [out] target is zeroed, while an [in, out] one keeps the
            // caller's value. Parameters after one that failed to pack have no target recorded and
            // are skipped.
            if (!p.in && !p.asVariant) std::memset(p.target, 0, SizeOfValue(p.base));
            continue;
        }
        VARIANT& w = frame.wire[i];
        if (FAILED(ImportValue(w, method.params[i].iid))) VariantInit(&w);
        // Only a target that went in holds a value to free; a pure [out] target may be
        // uninitialised memory.
        if (p.in || p.asVariant) FreeAt(p.target, p.base);
        if (p.base == VT_VARIANT) {
            std::memcpy(p.target, &w, sizeof(VARIANT));
        } else {
            std::memcpy(p.target, &w.llVal, SizeOfValue(p.base));
        }
        // The bytes copied above now belong to the caller. Resetting the entry keeps ClearWire
        // from freeing them a second time.
        VariantInit(&w);
    }
    if (answered) ClearWire(frame.wire);
    if (frame.hasError) {
        // Error info belongs to a thread, so the callee's error is rebuilt here from the frame's
        // fields and set on the calling thread.
        zem::ole::ComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.put()))) {
            create->SetGUID(frame.errorGuid);
            create->SetSource(frame.errorSource.data());
            create->SetDescription(frame.errorDescription.data());
            create->SetHelpFile(frame.errorHelpFile.data());
            create->SetHelpContext(frame.errorHelpContext);
            zem::ole::ComPtr<IErrorInfo> info;
            if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void()))) SetErrorInfo(0, info.get());
        }
    } else if (FAILED(hr)) {
        // Otherwise an error left from an earlier call could be taken for this one's.
        SetErrorInfo(0, nullptr);
    }
    // The HRESULT is sign-extended to the full width of ffi_arg: with 64 bits, 0x80004005 becomes
    // 0xFFFFFFFF80004005.
    if (method.result == VT_HRESULT) {
        *static_cast<ffi_arg*>(result) = static_cast<ffi_arg>(static_cast<ffi_sarg>(hr));
    } else if (method.result != VT_VOID) {
        // Zeroing first clears the bytes a narrower result leaves unset, and gives the caller zero
        // when the call failed.
        std::memset(result, 0, sizeof(ffi_arg));
        if (SUCCEEDED(hr)) std::memcpy(result, &frame.result.llVal, SizeOfValue(method.result));
    }
    return hr;
}

void CallOnStub(IUnknown* face, Frame& frame) {
    const MethodPlan& method = *frame.method;
    const size_t count = method.params.size();
    // Unmarshals what came in; the callee gets references into the frame's values.
    HRESULT hr = S_OK;
    for (size_t i = 0; i < count; ++i) {
        const HRESULT imported = ImportValue(frame.wire[i], method.params[i].iid);
        if (FAILED(imported) && SUCCEEDED(hr)) hr = imported;
    }
    if (FAILED(hr)) {
        ClearWire(frame.wire);
        frame.hr = hr;
        return;
    }
    // These VARIANTs only point into frame.wire or hold references to it, so they are never
    // cleared, and the wire must not be resized before the call returns.
    std::vector<VARIANT> passed(count);
    std::vector<VARTYPE> types(count);
    std::vector<VARIANT*> pointers(count);
    std::vector<bool> out(count);
    for (size_t i = 0; i < count; ++i) {
        const ParamPlan& param = method.params[i];
        VARIANT& w = frame.wire[i];
        VariantInit(&passed[i]);
        const VARTYPE referenced = frame.variantRefs.empty() ? VARTYPE{VT_EMPTY} : frame.variantRefs[i];
        if (referenced != VT_EMPTY) {
            // A VARIANT that held a reference: it holds one again, to the frame's copy.
            passed[i].vt = VT_BYREF | referenced;
            // A reference to a VARIANT points at the whole entry, any other at the value inside
            // it, so what the callee writes lands in the frame.
            passed[i].byref = referenced == VT_VARIANT ? static_cast<void*>(&w) : static_cast<void*>(&w.llVal);
            types[i] = VT_VARIANT;
            pointers[i] = &passed[i];
            out[i] = true;
        } else if (param.pointer) {
            passed[i].vt = VT_BYREF | param.base;
            passed[i].byref = param.base == VT_VARIANT ? static_cast<void*>(&w) : static_cast<void*>(&w.llVal);
            types[i] = passed[i].vt;
            pointers[i] = &passed[i];
            out[i] = param.out;
        } else {
            types[i] = param.base;
            pointers[i] = &w;
            out[i] = false;
        }
    }
    // Clears this thread's error first, so that one found after the call was set during it.
    SetErrorInfo(0, nullptr);
    VARIANT result;
    VariantInit(&result);
    // The offset is in bytes from the start of the vtable: with 8-byte pointers slot 3, the first
    // after IUnknown, is at 24. The returned hr tells only whether the call could be made; the
    // method's own HRESULT replaces it below.
    hr = DispCallFunc(face, static_cast<ULONG_PTR>(method.slot) * sizeof(void*), CC_STDCALL, method.result,
                      static_cast<UINT>(count), types.data(), pointers.data(), &result);
    if (SUCCEEDED(hr)) {
        if (method.result == VT_HRESULT) {
            hr = result.lVal;
        } else {
            frame.result = result;
        }
    }
    if (FAILED(hr)) TakeErrorInfo(frame);
    frame.hr = hr;
    // What goes back: [out] values (none after a failure), marshalled in turn.
    for (size_t i = 0; i < count; ++i) {
        VARIANT& w = frame.wire[i];
        // After a failure a pure [out] value is dropped, but one that also went in still travels
        // back.
        if (!out[i] || (FAILED(hr) && !method.params[i].in)) {
            VariantClear(&w);
            continue;
        }
        if (FAILED(ExportValue(w, method.params[i].iid))) VariantInit(&w);
    }
}

}  // namespace zem::ole::marshal
