// IDispatch for a dual interface.
//
// Late binding goes through the type library registered for the module
// (library `Libid`, version Major.Minor, type description of `Iid`). The type
// information is fetched on first use and then kept for the life of the
// module; until the library is registered, the vtable works and every
// late-bound call fails with the loader's answer (TYPE_E_LIBNOTREGISTERED),
// and a later call tries again.
#pragma once

#include <atomic>

#include "ole/api.h"
#include "atl/hresult_propagation.h"

namespace zem::atl {

namespace detail {

// One per interface and module (the template is instantiated in each module,
// whose symbols stay private to it).
template <const IID* Iid, const GUID* Libid, WORD Major, WORD Minor>
class DispatchTypeInfoCache {
public:
    static HRESULT Get(ITypeInfo** out) noexcept {
        *out = nullptr;
        Holder& holder = Instance();
        if (ITypeInfo* cached = holder.info.load(std::memory_order_acquire)) {
            cached->AddRef();
            *out = cached;
            return S_OK;
        }
        ITypeLib* lib = nullptr;
        HRESULT hr = LoadRegTypeLib(*Libid, Major, Minor, LOCALE_NEUTRAL, &lib);
        RETURN_IF_FAILED(hr);
        ITypeInfo* info = nullptr;
        hr = lib->GetTypeInfoOfGuid(*Iid, &info);
        lib->Release();
        RETURN_IF_FAILED(hr);
        ITypeInfo* expected = nullptr;
        info->AddRef();  // the cache's own reference
        if (!holder.info.compare_exchange_strong(expected, info, std::memory_order_acq_rel)) {
            info->Release();  // another thread was first: use its copy
            info->Release();
            expected->AddRef();
            info = expected;
        }
        *out = info;
        return S_OK;
    }

private:
    struct Holder {
        std::atomic<ITypeInfo*> info{nullptr};
        ~Holder() {
            if (ITypeInfo* info = this->info.exchange(nullptr)) info->Release();
        }
    };
    static Holder& Instance() noexcept {
        static Holder holder;
        return holder;
    }
};

}  // namespace detail

template <class Interface, const IID* Iid, const GUID* Libid, WORD Major = 1, WORD Minor = 0>
class IDispatchImpl : public Interface {
public:
    static constexpr const IID& DispatchIid() noexcept { return *Iid; }
    static constexpr const GUID& LibraryId() noexcept { return *Libid; }
    static constexpr WORD LibraryMajor = Major;
    static constexpr WORD LibraryMinor = Minor;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override try {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    } ZEM_CATCH_RETURN()
    // Every index names the one description, as hosts written for Windows expect.
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override try {
        if (!info) return E_POINTER;
        return Cache::Get(info);
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override try {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (count != 0 && (!names || !ids)) return E_POINTER;
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        ITypeInfo* info = nullptr;
        HRESULT hr = Cache::Get(&info);
        RETURN_IF_FAILED(hr);
        hr = info->GetIDsOfNames(names, count, ids);
        info->Release();
        return hr;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excep, UINT* argErr) override try {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        HRESULT hr = Cache::Get(&info);
        RETURN_IF_FAILED(hr);
        hr = info->Invoke(static_cast<Interface*>(this), id, flags, params, result, excep, argErr);
        info->Release();
        return hr;
    } ZEM_CATCH_RETURN()

private:
    using Cache = detail::DispatchTypeInfoCache<Iid, Libid, Major, Minor>;
};

}  // namespace zem::atl
