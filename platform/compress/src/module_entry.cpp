// The module's exported entry points: class objects for the one class, the
// unload check, and self-registration.
#include <mutex>

#include "ZemAudioCompress3.h"
#include "atl/atl.h"
#include "atl/registry_script.h"
#include "atl/type_library_registration.h"
#include "audio_compress3.h"
#include "compress_registration.h"
#include "ole/version_info.h"

#ifdef _WIN32
#define ZEM_COMPRESS_EXPORT extern "C"  // exported by name through ZemAudioCompress3.def
#else
#define ZEM_COMPRESS_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Set up on first use rather than at load time, so that loading the module
// runs nothing but the loader's own work.
zem::atl::Module& ConverterModule() {
    // Threads that arrive during the first call wait here until the object map is installed. If
    // building the map throws, the flag stays unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<zem::atl::ObjectMapEntry> map;
        map.push_back(zem::atl::MakeObjectMapEntry<zem::compress::CZemAudioCompress3>(CLSID_ZemAudioCompress3));
        zem::atl::ThisModule().Init(std::move(map));
    });
    return zem::atl::ThisModule();
}

// The extra layer expands its argument before OLESTR pastes the prefix; used directly, OLESTR
// would paste it onto the macro's name instead of the quoted text.
#define ZEM_COMPRESS_WIDEN(x) OLESTR(x)
// The # operator quotes its argument unexpanded, so ZEM_COMPRESS_TEXT expands it first: a major
// version defined as 3 gives "3", not "ZEM_VERSION_MAJOR".
#define ZEM_COMPRESS_TEXT2(x) #x
#define ZEM_COMPRESS_TEXT(x) ZEM_COMPRESS_TEXT2(x)
#define ZEM_COMPRESS_VERSION_TEXT                                                                     \
    ZEM_COMPRESS_WIDEN(ZEM_COMPRESS_TEXT(ZEM_VERSION_MAJOR))                                         \
    OLESTR(".") ZEM_COMPRESS_WIDEN(ZEM_COMPRESS_TEXT(ZEM_VERSION_MINOR))                          \
        OLESTR(".") ZEM_COMPRESS_WIDEN(ZEM_COMPRESS_TEXT(ZEM_VERSION_PATCH)) OLESTR(".1")

// Initialised by position, so the order must follow the fields of ZemVersionInfo.
// ZemGetVersionInfo hands out its address, which is valid only while this module stays loaded.
constexpr ZemVersionInfo kVersionInfo{
    {ZEM_VERSION_MAJOR, ZEM_VERSION_MINOR, ZEM_VERSION_PATCH, 1},
    {ZEM_VERSION_MAJOR, ZEM_VERSION_MINOR, ZEM_VERSION_PATCH, 1},
    0x0409,
    1200,
    ZEM_COMPRESS_VERSION_TEXT,
    ZEM_COMPRESS_VERSION_TEXT,
    OLESTR("ZemAudioCompress3 Module"),
    OLESTR("ZemAudioCompress3 audio converter"),
    OLESTR("ZemAudioCompress3.dll"),
    OLESTR("ZemAudioCompress3.dll"),
    OLESTR("ZemAudioFileWMA3 project"),
    OLESTR("Copyright (C) ZemAudioFileWMA3 project"),
};

// The class objects a host never released must not outlive the code they run.
__attribute__((destructor)) void ReleaseClassObjects() { zem::atl::ThisModule().Term(); }

// Its own address identifies the module that contains this code, whichever executable loaded it.
OleString ThisModulePath() {
    return zem::atl::ModulePathOf(reinterpret_cast<const void*>(&ThisModulePath));
}

}  // namespace

ZEM_COMPRESS_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) try {
    // Going through ConverterModule puts the object map in place before the lookup.
    return ConverterModule().GetClassObject(clsid, riid, ppv);
} ZEM_CATCH_RETURN()

ZEM_COMPRESS_EXPORT const ZemVersionInfo* ZemGetVersionInfo() noexcept { return &kVersionInfo; }

ZEM_COMPRESS_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() try {
    // Asks the module object directly, so an unload query does not trigger the first-use setup.
    return zem::atl::ThisModule().CanUnloadNow();
} ZEM_CATCH_RETURN()

ZEM_COMPRESS_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() try {
    const OleString path = ThisModulePath();
    // The path goes into the registry rows, so an empty one ends the call before any change
    // begins.
    if (path.empty()) return E_FAIL;
    zem::atl::RegistryChanges changes;
    RETURN_IF_FAILED(changes.Status());
    // Class rows and type library form one group: a failure in either returns before Commit.
    RETURN_IF_FAILED(zem::compress::UpdateConverterRegistry(true, path));
    RETURN_IF_FAILED(zem::atl::RegisterModuleTypeLibrary(path));
    return changes.Commit();
} ZEM_CATCH_RETURN()

ZEM_COMPRESS_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() try {
    const OleString path = ThisModulePath();
    zem::atl::RegistryChanges changes;
    RETURN_IF_FAILED(changes.Status());
    // Undoes the two steps in the reverse of the order used to register them.
    RETURN_IF_FAILED(zem::atl::UnregisterModuleTypeLibrary(path));
    RETURN_IF_FAILED(zem::compress::UpdateConverterRegistry(false, path));
    return changes.Commit();
} ZEM_CATCH_RETURN()
