#include "type_library_registration.h"

#include "atl/comptr.h"
#include "ole/typelib.h"

namespace zem::server {

namespace {

// The module's path with its extension replaced by ".tlb".
std::u16string TypeLibraryFileBeside(const std::u16string& modulePath) {
    const size_t slash = modulePath.find_last_of(u'/');
    const size_t dot = modulePath.find_last_of(u'.');
    const bool hasExtension = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
    return (hasExtension ? modulePath.substr(0, dot) : modulePath) + u".tlb";
}

// The library the module carries, else the file beside it; `loadedFrom` says which.
HRESULT LoadModuleTypeLibrary(const std::u16string& modulePath, atl::ComPtr<ITypeLib>& lib,
                              std::u16string& loadedFrom) {
    loadedFrom = modulePath;
    if (SUCCEEDED(LoadTypeLib(loadedFrom.c_str(), lib.put()))) return S_OK;
    loadedFrom = TypeLibraryFileBeside(modulePath);
    return LoadTypeLib(loadedFrom.c_str(), lib.put());
}

}  // namespace

HRESULT RegisterModuleTypeLibrary(const std::u16string& modulePath) {
    atl::ComPtr<ITypeLib> lib;
    std::u16string loadedFrom;
    RETURN_IF_FAILED(LoadModuleTypeLibrary(modulePath, lib, loadedFrom));
    // The library names no help file, so its help folder stays empty.
    return RegisterTypeLib(lib.get(), loadedFrom.c_str(), u"");
}

HRESULT UnregisterModuleTypeLibrary(const std::u16string& modulePath) {
    atl::ComPtr<ITypeLib> lib;
    std::u16string loadedFrom;
    RETURN_IF_FAILED(LoadModuleTypeLibrary(modulePath, lib, loadedFrom));
    TLIBATTR* attr = nullptr;
    RETURN_IF_FAILED(lib->GetLibAttr(&attr));
    const TLIBATTR identity = *attr;
    lib->ReleaseTLibAttr(attr);
    return UnRegisterTypeLib(identity.guid, identity.wMajorVerNum, identity.wMinorVerNum, identity.lcid,
                             identity.syskind);
}

}  // namespace zem::server
