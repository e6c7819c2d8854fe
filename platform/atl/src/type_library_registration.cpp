#include "atl/type_library_registration.h"

#include "atl/comptr.h"
#include "ole/api.h"

namespace zem::atl {

namespace {

// `loadedFrom` is the file the library came from, which is what the registry names.
HRESULT LoadModuleTypeLibrary(const OleString& modulePath, ComPtr<ITypeLib>& lib, OleString& loadedFrom) {
    HRESULT hr = LoadTypeLib(modulePath.c_str(), lib.put());
    if (SUCCEEDED(hr)) {
        loadedFrom = modulePath;
        return hr;
    }
    OleString tlbPath = modulePath;
    const size_t slash = tlbPath.find_last_of(OLESTR("/\\"));
    const size_t dot = tlbPath.find_last_of(OLESTR('.'));
    if (dot != OleString::npos && (slash == OleString::npos || dot > slash)) tlbPath.resize(dot);
    tlbPath += OLESTR(".tlb");
    hr = LoadTypeLib(tlbPath.c_str(), lib.put());
    if (SUCCEEDED(hr)) loadedFrom = tlbPath;
    return hr;
}

}  // namespace

HRESULT RegisterModuleTypeLibrary(const OleString& modulePath) {
    ComPtr<ITypeLib> lib;
    OleString loadedFrom;
    RETURN_IF_FAILED(LoadModuleTypeLibrary(modulePath, lib, loadedFrom));
    // The libraries name no help file, so there is no help folder to give.
    return RegisterTypeLib(lib.get(), loadedFrom.c_str(), OLESTR(""));
}

HRESULT UnregisterModuleTypeLibrary(const OleString& modulePath) {
    ComPtr<ITypeLib> lib;
    OleString loadedFrom;
    RETURN_IF_FAILED(LoadModuleTypeLibrary(modulePath, lib, loadedFrom));
    TLIBATTR* attr = nullptr;
    RETURN_IF_FAILED(lib->GetLibAttr(&attr));
    const HRESULT hr =
        UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
    lib->ReleaseTLibAttr(attr);
    return hr;
}

}  // namespace zem::atl
