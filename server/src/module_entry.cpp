// The module's exported entry points and its load and unload hooks (what
// DllMain's process attach and detach do on Windows).
#include "atl/module.h"
#include "atl/hresult_propagation.h"
#include "module_registration.h"
#include "object_map.h"

#ifdef _WIN32
#define ZEM_EXPORT extern "C"  // exported by name through ZemAudioFileWMA3.def
#else
#define ZEM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

__attribute__((constructor)) void AttachModule() {
    // Nothing may escape a load hook. A module whose state could not be set up
    // stays loaded and answers E_UNEXPECTED from DllGetClassObject.
    try {
        zem::atl::ThisModule().Init(zem::server::BuildObjectMap(),
                                    ZemModuleFromAddress(reinterpret_cast<const void*>(&AttachModule)));
    } catch (...) {
    }
}

__attribute__((destructor)) void DetachModule() { zem::atl::ThisModule().Term(); }

}  // namespace

ZEM_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) try {
    return zem::atl::ThisModule().GetClassObject(clsid, riid, ppv);
} ZEM_CATCH_RETURN()

ZEM_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() try {
    return zem::atl::ThisModule().CanUnloadNow();
} ZEM_CATCH_RETURN()

ZEM_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() try { return zem::server::RegisterModule(); } ZEM_CATCH_RETURN()

ZEM_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() try {
    return zem::server::UnregisterModule();
} ZEM_CATCH_RETURN()
