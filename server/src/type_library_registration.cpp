#include "type_library_registration.h"

namespace zem::server {

// ---- TYPE LIBRARY HOOK ------------------------------------------------------
namespace {

// The library the module carries; failing that, the ".tlb" file beside it.
// `loadedFrom` is the file it came from.
HRESULT LoadModuleTypeLibrary(const std::u16string& modulePath, ITypeLib** lib, std::u16string& loadedFrom) {
    HRESULT hr = LoadTypeLib(modulePath.c_str(), lib);
    if (SUCCEEDED(hr)) {
        loadedFrom = modulePath;
        return hr;
    }
    std::u16string tlbPath = modulePath;
    const size_t slash = tlbPath.find_last_of(u'/');
    const size_t dot = tlbPath.find_last_of(u'.');
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) tlbPath.resize(dot);
    tlbPath += u".tlb";
    hr = LoadTypeLib(tlbPath.c_str(), lib);
    if (SUCCEEDED(hr)) loadedFrom = tlbPath;
    return hr;
}

}  // namespace

HRESULT RegisterModuleTypeLibrary(const std::u16string& modulePath) {
    ITypeLib* lib = nullptr;
    std::u16string loadedFrom;
    HRESULT hr = LoadModuleTypeLibrary(modulePath, &lib, loadedFrom);
    if (FAILED(hr)) return hr;
    // The library names no help file, so there is no help folder to give.
    hr = RegisterTypeLib(lib, loadedFrom.c_str(), u"");
    lib->Release();
    return hr;
}

HRESULT UnregisterModuleTypeLibrary(const std::u16string& modulePath) {
    ITypeLib* lib = nullptr;
    std::u16string loadedFrom;
    HRESULT hr = LoadModuleTypeLibrary(modulePath, &lib, loadedFrom);
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
        lib->ReleaseTLibAttr(attr);
    }
    lib->Release();
    return hr;
}
// ---- END OF TYPE LIBRARY HOOK -----------------------------------------------

}  // namespace zem::server
