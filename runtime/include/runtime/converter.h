// Creating the converter component as the working classes do: by its class identifier in any
// kind of server the registry names, with a server in another process made to run first.
#pragma once

#include "ZemAudioCompress3.h"
#include "atl/comptr.h"
#include "ole/ole.h"

namespace zem::runtime {

inline HRESULT CreateConverter(DWORD classContext, atl::ComPtr<IZemAudioCompress3>& converter) {
    constexpr DWORD kOutOfProcess = CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    if ((classContext & kOutOfProcess) == 0)
        return CoCreateInstance(CLSID_ZemAudioCompress3, nullptr, classContext, IID_IZemAudioCompress3,
                                converter.put_void());
    // A server in another process must be running before it is asked for anything but IUnknown.
    atl::ComPtr<IUnknown> object;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_ZemAudioCompress3, nullptr, classContext, IID_IUnknown, object.put_void()));
    RETURN_IF_FAILED(OleRun(object.get()));
    return object->QueryInterface(IID_IZemAudioCompress3, converter.put_void());
}

}  // namespace zem::runtime
