// The standard class object, and the object-map row that serves a class
// through it.
#pragma once

#include <atomic>
#include <functional>
#include <new>
#include <utility>

#include "atl/module.h"
#include "atl/object.h"
#include "ole/unknwn.h"
#include "atl/hresult_propagation.h"

namespace zem::atl {

// Lives in the module's cache and is shared by every apartment, so its count is
// atomic. The cache's own reference is not a module lock; the first client
// reference on top of it is, until the last client lets go.
template <class T>
class ClassFactory final : public IClassFactory {
public:
    // The object-map creator: the reference returned belongs to the cache.
    static HRESULT CreateClassObject(REFIID riid, void** ppv) noexcept {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        auto* factory = new (std::nothrow) ClassFactory();
        if (!factory) return E_OUTOFMEMORY;
        const HRESULT hr = factory->QueryInterface(riid, ppv);
        if (FAILED(hr)) delete factory;
        return hr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    } ZEM_CATCH_RETURN()
    ULONG STDMETHODCALLTYPE AddRef() noexcept override {
        const ULONG count = refs_.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (count == 2) ThisModule().Lock();
        return count;
    }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 1) ThisModule().Unlock();
        if (count == 0) delete this;
        return count;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override try {
        return zem::atl::CreateInstance<T>(outer, riid, ppv);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override try {
        if (lock)
            ThisModule().Lock();
        else
            ThisModule().Unlock();
        return S_OK;
    } ZEM_CATCH_RETURN()

private:
    ClassFactory() = default;
    ~ClassFactory() = default;

    std::atomic<ULONG> refs_{0};
};

template <class T>
ObjectMapEntry MakeObjectMapEntry(REFCLSID clsid, std::function<HRESULT(bool)> updateRegistry = {}) {
    return ObjectMapEntry{clsid, &ClassFactory<T>::CreateClassObject, &CreateInstance<T>, std::move(updateRegistry)};
}

}  // namespace zem::atl
