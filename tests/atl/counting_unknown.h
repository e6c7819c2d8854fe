// A stack-allocated IUnknown that only counts, so tests can see exactly how
// many references an owner takes and gives back.
#pragma once

#include "ole/unknwn.h"

namespace zem::atl::test {

ZEM_DEFINE_IID(IID_ICountingProbe, 0x5D0C1A10, 0x3B2E, 0x4F61, 0x9A, 0x7E, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01);

struct ICountingProbe : IUnknown {
    static constexpr const IID& iid = IID_ICountingProbe;
};

class CountingUnknown final : public ICountingProbe {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ICountingProbe)) return E_NOINTERFACE;
        *ppv = static_cast<ICountingProbe*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    // References held by others; a test starts and ends at 0.
    ULONG refs = 0;
};

}  // namespace zem::atl::test
