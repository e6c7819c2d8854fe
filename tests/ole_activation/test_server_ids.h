// Identifiers shared by the test server module and the activation tests.
#pragma once

#include "ole/ole.h"

ZEM_DEFINE_IID(CLSID_TestCounter, 0x6A1E0C31, 0x52D4, 0x4B7E, 0x9A, 0x11, 0x3C, 0x70, 0x5E, 0x21, 0x88, 0x01);
// Registered to the server module, which does not serve it.
ZEM_DEFINE_IID(CLSID_TestNotServed, 0x6A1E0C31, 0x52D4, 0x4B7E, 0x9A, 0x11, 0x3C, 0x70, 0x5E, 0x21, 0x88, 0x02);
ZEM_DEFINE_IID(IID_ITestCounter, 0x6A1E0C31, 0x52D4, 0x4B7E, 0x9A, 0x11, 0x3C, 0x70, 0x5E, 0x21, 0x88, 0x10);

inline constexpr const char16_t* kTestCounterProgId = u"ZemTest.Counter.1";

struct ITestCounter : IUnknown {
    static constexpr const IID& iid = IID_ITestCounter;
    virtual HRESULT STDMETHODCALLTYPE Add(LONG amount) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(LONG* total) = 0;
};

// Exported by the server besides the four module entry points.
using PFN_TestServerLoadLibrary = HMODULE (*)(const char* name);  // LoadLibraryA called from inside the server
using PFN_TestServerObjectCount = LONG (*)();
