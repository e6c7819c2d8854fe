// Object roots and the concrete objects built on them.
//
// A class is written as an abstract C++ class that derives from ObjectRoot and
// from the interfaces it implements, and lists them in
//     static std::span<const InterfaceEntry> InterfaceTable();
// It never implements IUnknown itself: ComObject<T> (a plain object) or
// ComAggObject<T> (an object aggregated into an outer unknown) supplies the
// reference count and QueryInterface. Counts are plain, not interlocked: an
// object lives in one single-threaded apartment. An object that two threads
// hold at once (a buffer the writer hands to the network's thread) is made as a
// ComObject<T, std::atomic<ULONG>>, whose count is. Every object holds one module
// lock from before its class is constructed until after it is destroyed.
#pragma once

#include <atomic>
#include <new>

#include "atl/interface_table.h"
#include "atl/module.h"
#include "atl/hresult_propagation.h"
#include "ole/unknwn.h"

namespace zem::atl {

class ObjectRoot {
public:
    // Set-up after construction; a failure destroys the object and becomes the
    // result of its creation.
    HRESULT FinalConstruct() { return S_OK; }
    // Runs when the object is destroyed, also after a failed FinalConstruct,
    // so it must cope with a partial set-up.
    void FinalRelease() {}

protected:
    ObjectRoot() = default;
    ~ObjectRoot() = default;
};

namespace detail {

// Runs the class's set-up on a freshly made object, keeping it alive through
// any AddRef/Release pair the set-up makes on itself.
template <class Object, class Count>
HRESULT RunFinalConstruct(Object* object, Count& refs) noexcept {
    ++refs;
    HRESULT hr;
    try {
        hr = object->FinalConstruct();
    } catch (...) {
        hr = HResultFromCaughtException();
    }
    --refs;
    return hr;
}

}  // namespace detail

template <class T, class Count = ULONG>
class ComObject final : private ModuleLockHolder, public T {
public:
    ComObject() = default;

    // Makes the object with reference count 0 and its set-up run; the caller
    // adds the first reference. On failure nothing is left behind.
    static HRESULT CreateInstance(ComObject** out) noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        ComObject* object = nullptr;
        try {
            object = new ComObject();
        } ZEM_CATCH_RETURN()
        const HRESULT hr = detail::RunFinalConstruct(object, object->refs_);
        if (FAILED(hr)) {
            delete object;
            return hr;
        }
        *out = object;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override try {
        return QueryInterfaceFromTable(static_cast<T*>(this), T::InterfaceTable(), riid, ppv);
    } ZEM_CATCH_RETURN()
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG count = --refs_;
        if (count == 0) delete this;
        return count;
    }

private:
    ~ComObject() {
        // A FinalRelease that hands itself out and takes it back must not
        // bring the count to zero a second time.
        refs_ = 1;
        this->FinalRelease();
    }

    Count refs_{0};
};

// The class as it lives inside an aggregate: every IUnknown call goes to the
// outer unknown, which owns the aggregate's identity and lifetime.
template <class T>
class ContainedObject final : public T {
public:
    explicit ContainedObject(IUnknown* outer) noexcept : outer_(outer) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override try {
        return outer_->QueryInterface(riid, ppv);
    } ZEM_CATCH_RETURN()
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return outer_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return outer_->Release(); }

    HRESULT InnerQueryInterface(REFIID riid, void** ppv) noexcept {
        return QueryInterfaceFromTable(static_cast<T*>(this), T::InterfaceTable(), riid, ppv);
    }
    IUnknown* Outer() const noexcept { return outer_; }

private:
    IUnknown* outer_;  // not owned: the outer holds us, never the reverse
};

// The inner, non-delegating unknown of an aggregated object. Only the outer
// holds it; everything else sees the contained class's delegating interfaces.
template <class T>
class ComAggObject final : private ModuleLockHolder, public IUnknown {
public:
    explicit ComAggObject(IUnknown* outer) : contained_(outer) {}

    static HRESULT CreateInstance(IUnknown* outer, ComAggObject** out) noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!outer) return E_INVALIDARG;
        ComAggObject* object = nullptr;
        try {
            object = new ComAggObject(outer);
        } ZEM_CATCH_RETURN()
        const HRESULT hr = detail::RunFinalConstruct(&object->contained_, object->refs_);
        if (FAILED(hr)) {
            delete object;
            return hr;
        }
        *out = object;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override try {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return contained_.InnerQueryInterface(riid, ppv);
    } ZEM_CATCH_RETURN()
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG count = --refs_;
        if (count == 0) delete this;
        return count;
    }

    T* Contained() noexcept { return &contained_; }

private:
    ~ComAggObject() {
        refs_ = 1;
        contained_.FinalRelease();
    }

    ULONG refs_ = 0;
    ContainedObject<T> contained_;
};

namespace detail {

// Hands a fresh object (count 0) to the caller as `riid`. The reference held
// across the query destroys the object when the query fails.
template <class Object>
HRESULT QueryFreshObject(Object* object, REFIID riid, void** ppv) noexcept {
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

}  // namespace detail

// The instance creator of the object map: aggregated when `outer` is given
// (and then only IUnknown may be asked for), plain otherwise.
template <class T>
HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) {
        if (!IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        ComAggObject<T>* object = nullptr;
        RETURN_IF_FAILED(ComAggObject<T>::CreateInstance(outer, &object));
        return detail::QueryFreshObject(object, riid, ppv);
    }
    ComObject<T>* object = nullptr;
    RETURN_IF_FAILED(ComObject<T>::CreateInstance(&object));
    return detail::QueryFreshObject(object, riid, ppv);
}

// For owners that make an object themselves rather than through its class
// object: the object comes back with reference count 0 and the owner adds the
// first reference (assigning it to a ComPtr does).
template <class T, class Count>
HRESULT CreateDirect(ComObject<T, Count>** out) noexcept {
    return ComObject<T, Count>::CreateInstance(out);
}

}  // namespace zem::atl
