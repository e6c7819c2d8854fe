// The component's binding to the audio converter: its interface as the converter's own
// definition declares it, and making one as the working classes do.
#pragma once

#include "ZemAudioCompress3.h"
#include "ole/ole.h"

namespace zem::runtime {

// A converter of the given class context. One in another process must be running before it is
// asked for anything but IUnknown.
inline HRESULT CreateConverter(DWORD classContext, IZemAudioCompress3** converter) {
    *converter = nullptr;
    constexpr DWORD kOutOfProcess = CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    if ((classContext & kOutOfProcess) == 0)
        return CoCreateInstance(CLSID_ZemAudioCompress3, nullptr, classContext, IID_IZemAudioCompress3,
                                reinterpret_cast<void**>(converter));
    IUnknown* object = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ZemAudioCompress3, nullptr, classContext, IID_IUnknown,
                                  reinterpret_cast<void**>(&object));
    RETURN_IF_FAILED(hr);
    hr = OleRun(object);
    if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IZemAudioCompress3, reinterpret_cast<void**>(converter));
    object->Release();
    return hr;
}

}  // namespace zem::runtime
