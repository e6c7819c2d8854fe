// A small class with two interfaces (one of them dual), error info for the
// dual one and a site, with hooks that let a test steer and watch its life.
#pragma once

#include <span>

#include "atl/atl.h"

namespace zem::atl::test {

// These IDs differ only in the last byte, so a new one needs a value not yet taken there.
ZEM_DEFINE_IID(IID_IToyValue, 0x8B1E2A40, 0x6C1D, 0x4A2B, 0x8E, 0x01, 0x6A, 0x5B, 0x4C, 0x3D, 0x2E, 0x01);
ZEM_DEFINE_IID(IID_IToyDouble, 0x8B1E2A40, 0x6C1D, 0x4A2B, 0x8E, 0x01, 0x6A, 0x5B, 0x4C, 0x3D, 0x2E, 0x02);
// No interface or table row in this header uses this ID, so it can serve for queries about an
// interface CToy doesn't list.
ZEM_DEFINE_IID(IID_IToyUnused, 0x8B1E2A40, 0x6C1D, 0x4A2B, 0x8E, 0x01, 0x6A, 0x5B, 0x4C, 0x3D, 0x2E, 0x03);
ZEM_DEFINE_IID(LIBID_ToyLib, 0x8B1E2A40, 0x6C1D, 0x4A2B, 0x8E, 0x01, 0x6A, 0x5B, 0x4C, 0x3D, 0x2E, 0x10);
ZEM_DEFINE_IID(CLSID_Toy, 0x8B1E2A40, 0x6C1D, 0x4A2B, 0x8E, 0x01, 0x6A, 0x5B, 0x4C, 0x3D, 0x2E, 0x20);

struct IToyValue : IDispatch {
    static constexpr const IID& iid = IID_IToyValue;
    virtual HRESULT STDMETHODCALLTYPE get_Value(LONG* value) = 0;
};

struct IToyDouble : IUnknown {
    static constexpr const IID& iid = IID_IToyDouble;
    virtual HRESULT STDMETHODCALLTYPE Double(LONG in, LONG* out) = 0;
};

// The first three fields are inputs that FinalConstruct reads; the three counters are outputs that
// CToy increments.
struct ToyHooks {
    HRESULT finalConstructResult = S_OK;
    bool finalConstructThrowsBadAlloc = false;
    bool finalConstructQueriesItself = false;
    int constructed = 0;
    int destroyed = 0;
    int finalReleases = 0;
};
// Being inline, this is one object shared by the translation units that include the header.
// Nothing here resets it, so a test that steers or counts has to start by putting it in a known
// state.
inline ToyHooks toyHooks;

class CToy : public ObjectRoot,
             public IDispatchImpl<IToyValue, &IID_IToyValue, &LIBID_ToyLib>,
             public IToyDouble,
             public ISupportErrorInfoImpl<&IID_IToyValue>,
             public IObjectWithSiteImpl<CToy> {
public:
    CToy() { ++toyHooks.constructed; }
    ~CToy() { ++toyHooks.destroyed; }

    // The table is static because the returned span only points at it; a local array would be gone
    // by the time the caller reads it. IDispatch has a row of its own, reached through IToyValue.
    static std::span<const InterfaceEntry> InterfaceTable() {
        static constexpr InterfaceEntry table[] = {
            InterfaceOf<CToy, IToyValue>(),
            InterfaceOf<CToy, IDispatch, IToyValue>(),
            InterfaceOf<CToy, IToyDouble>(),
            InterfaceOf<CToy, ISupportErrorInfo>(),
            InterfaceOf<CToy, IObjectWithSite>(),
        };
        return table;
    }

    // The hooks apply in a fixed order: the throw comes first, then the self-query, whose failure
    // is returned at once, and only then the configured result.
    HRESULT FinalConstruct() {
        if (toyHooks.finalConstructThrowsBadAlloc) throw std::bad_alloc();
        if (toyHooks.finalConstructQueriesItself) {
            // As a class does when it hands itself to a helper during set-up.
            IToyDouble* self = nullptr;
            // CToy inherits IUnknown along several bases, so the call has to name one of them to
            // be unambiguous.
            const HRESULT hr = static_cast<IToyValue*>(this)->QueryInterface(IID_IToyDouble, reinterpret_cast<void**>(&self));
            if (FAILED(hr)) return hr;
            // The count goes up and down again while set-up is still running, so the caller of
            // FinalConstruct must keep it from reaching zero here.
            self->Release();
        }
        return toyHooks.finalConstructResult;
    }
    // Counted apart from the destructor, so a test can tell an object that was destroyed without
    // this call.
    void FinalRelease() { ++toyHooks.finalReleases; }

    HRESULT STDMETHODCALLTYPE get_Value(LONG* value) override {
        if (!value) return E_POINTER;
        *value = value_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Double(LONG in, LONG* out) override {
        if (!out) return E_POINTER;
        *out = 2 * in;
        return S_OK;
    }

    LONG value_ = 42;
};

}  // namespace zem::atl::test
