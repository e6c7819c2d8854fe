// IDispatch for a dual interface.
//
// Late binding goes through the type library registered for the module
// (library `Libid`, version Major.Minor, type description of `Iid`). Until
// type libraries can be loaded, this answers as a server whose library is not
// registered would: one type description is announced, but fetching it, name
// lookup and Invoke fail with TYPE_E_LIBNOTREGISTERED. Early-bound callers are
// unaffected. Classes derive from this template in its final shape, so the
// body can be replaced by dispatch over the loaded library without touching
// them.
#pragma once

#include "ole/unknwn.h"

namespace zem::atl {

template <class Interface, const IID* Iid, const GUID* Libid, WORD Major = 1, WORD Minor = 0>
class IDispatchImpl : public Interface {
public:
    static constexpr const IID& DispatchIid() noexcept { return *Iid; }
    static constexpr const GUID& LibraryId() noexcept { return *Libid; }
    static constexpr WORD LibraryMajor = Major;
    static constexpr WORD LibraryMinor = Minor;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return TYPE_E_LIBNOTREGISTERED;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (count != 0 && (!names || !ids)) return E_POINTER;
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return TYPE_E_LIBNOTREGISTERED;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID riid, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        return TYPE_E_LIBNOTREGISTERED;
    }
};

}  // namespace zem::atl
