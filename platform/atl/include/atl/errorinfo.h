// ISupportErrorInfo for a class that reports rich errors on one interface only.
#pragma once

#include "ole/unknwn.h"
#include "atl/hresult_propagation.h"

namespace zem::atl {

template <const IID* Main>
class ISupportErrorInfoImpl : public ISupportErrorInfo {
public:
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override try {
        return IsEqualIID(riid, *Main) ? S_OK : S_FALSE;
    } ZEM_CATCH_RETURN()
};

}  // namespace zem::atl
