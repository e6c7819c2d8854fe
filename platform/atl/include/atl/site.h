// IObjectWithSite: the object keeps a reference to the site its container gives
// it and answers queries for it.
#pragma once

#include "atl/comptr.h"
#include "ole/unknwn.h"
#include "atl/hresult_propagation.h"

namespace zem::atl {

template <class T>
class IObjectWithSiteImpl : public IObjectWithSite {
public:
    HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override try {
        site_ = site;  // ComPtr: same pointer is a no-op, otherwise new kept before old released
        return S_OK;
    } ZEM_CATCH_RETURN()
    HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** ppvSite) override try {
        if (!ppvSite) return E_POINTER;
        *ppvSite = nullptr;
        if (!site_) return E_FAIL;
        return site_->QueryInterface(riid, ppvSite);
    } ZEM_CATCH_RETURN()

protected:
    IUnknown* Site() const noexcept { return site_.get(); }

private:
    ComPtr<IUnknown> site_;  // released when the object is destroyed
};

}  // namespace zem::atl
