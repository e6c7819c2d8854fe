#include "host/modules.h"

#if !defined(_WIN32)
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include <algorithm>

#include "ZemAudioFileWMA3.h"
#include "atl/comptr.h"
#include "atl/registry_script.h"
#include "host/host_error.h"
#include "host/text.h"

#if defined(_WIN32)
// A module's entry points as the system calls them.
using PFN_DllGetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using PFN_DllRegisterServer = HRESULT(STDAPICALLTYPE*)();
#endif

namespace zemwma {

namespace {

constexpr CLSID kComponentClasses[] = {CLSID_AudioInfo, CLSID_AudioBroadcastServiceWMA3, CLSID_AudioFileWMA3,
                                       CLSID_AudioFileWMAInformation3};
// The converter component's class (its own IDL, ZemAudioCompress3Lib).
constexpr CLSID kConverterClasses[] = {
    {0xA68E77B9, 0x9924, 0x4038, {0x86, 0x1E, 0x4D, 0x4F, 0x98, 0x05, 0x52, 0x38}}};

constexpr KnownModule kModules[] = {
    {"ZemAudioFileWMA3" ZEMWMA_MODULE_SUFFIX, true, kComponentClasses},
    {"ZemAudioCompress3" ZEMWMA_MODULE_SUFFIX, false, kConverterClasses},
};

#if defined(_WIN32)
bool FileExists(const std::string& path) { return GetFileAttributesW(Utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The full path of `path`, as a module registers itself (GetModuleFileNameW); empty when there is none.
std::string FullPath(const std::string& path) {
    OLECHAR buffer[4096] = {};
    const DWORD length = GetFullPathNameW(Utf16(path).c_str(), 4096, buffer, nullptr);
    return length > 0 && length < 4096 ? Utf8(OleStringView(buffer, length)) : std::string();
}

// Windows paths name a file in any case.
bool SamePath(const std::string& a, const std::string& b) {
    return CompareStringOrdinal(Utf16(a).c_str(), -1, Utf16(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}
#else
bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string FullPath(const std::string& path) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

bool SamePath(const std::string& a, const std::string& b) { return a == b; }
#endif

// The file that HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 names, or "" when none.
std::string RegisteredServer(REFCLSID clsid) {
    const OleString key = OLESTR("CLSID\\") + Utf16(GuidText(clsid)) + OLESTR("\\InprocServer32");
    OLECHAR buffer[4096] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return Utf8(buffer);
}

// Whether the module serves `clsid`, asked through its own class-object entry point.
bool Serves(const LoadedModule& module, REFCLSID clsid) {
    auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(module.Export("DllGetClassObject"));
    zem::atl::ComPtr<IClassFactory> factory;
    // The factory is released on return, while the caller still holds the module loaded.
    return getClassObject(clsid, IID_IClassFactory, factory.put_void()) == S_OK && factory;
}

// Whether the registry already names this file for every class it may serve: then nothing needs
// loading to find out, and a command maps only the modules it uses.
bool RegisteredHere(const ModuleFile& file) {
    const std::string real = FullPath(file.path);
    if (real.empty()) return false;
    for (const CLSID& clsid : file.known->classes)
        if (!SamePath(RegisteredServer(clsid), real)) return false;
    return true;
}

bool NeedsRegistration(const ModuleFile& file) {
    if (RegisteredHere(file)) return false;
    LoadedModule module(file.path);
    for (const CLSID& clsid : file.known->classes)
        if (Serves(module, clsid) && !SamePath(RegisteredServer(clsid), module.Path())) return true;
    return false;
}

void RunRegistration(const ModuleFile& file, bool registering) {
    LoadedModule module(file.path);
    const char* entry = registering ? "DllRegisterServer" : "DllUnregisterServer";
    // Both entry points take no arguments and return an HRESULT, so one function pointer type fits
    // either.
    auto run = reinterpret_cast<PFN_DllRegisterServer>(module.Export(entry));
    ThrowIfFailed(run(), std::string(entry) + " of " + file.path);
}

}  // namespace

std::span<const KnownModule> KnownModules() { return kModules; }

std::string ExecutableFolder() {
    OLECHAR buffer[4096] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
    if (length == 0 || length >= 4096) throw HostError("cannot tell where zemwma itself is");
    std::string path = Utf8(OleStringView(buffer, length));
    const size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

LoadedModule::LoadedModule(const std::string& path) {
    handle_ = LoadLibraryW(Utf16(path).c_str());
    if (!handle_) throw HostError("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
    OLECHAR buffer[4096] = {};
    const DWORD length = GetModuleFileNameW(handle_, buffer, 4096);
    path_ = length > 0 && length < 4096 ? Utf8(OleStringView(buffer, length)) : path;
}

LoadedModule::~LoadedModule() {
    if (handle_) FreeLibrary(handle_);
}

void* LoadedModule::FindExport(const char* name) const { return reinterpret_cast<void*>(GetProcAddress(handle_, name)); }

void* LoadedModule::Export(const char* name) const {
    void* entry = FindExport(name);
    if (!entry) throw HostError(path_ + " has no entry point " + name);
    return entry;
}

std::vector<ModuleFile> ModulesBesideExecutable() {
    const std::string folder = ExecutableFolder();
    std::vector<ModuleFile> found;
    for (const KnownModule& known : kModules) {
        std::string path = folder + kPathSeparators[0] + known.fileName;
        if (FileExists(path))
            found.push_back({&known, std::move(path)});
        else if (known.required)
            throw HostError(std::string("the component module ") + known.fileName + " is not beside zemwma in " +
                            folder);
    }
    return found;
}

void UpdateModuleRegistration(bool registering, std::ostream& log) {
    // Every module's rows reach the registry file in one write.
    zem::atl::RegistryChanges changes;
    ThrowIfFailed(changes.Status(), "locking the registry");
    std::string done;
    for (const ModuleFile& file : ModulesBesideExecutable()) {
        RunRegistration(file, registering);
        done += (registering ? "registered " : "unregistered ") + file.path + "\n";
    }
    // Only what reached the file is reported done.
    ThrowIfFailed(changes.Commit(), "writing the registry");
    log << done;
}

void EnsureModulesRegistered() {
    const std::vector<ModuleFile> files = ModulesBesideExecutable();
    if (std::none_of(files.begin(), files.end(), NeedsRegistration)) return;
    // Asked again under the registry's lock: another zemwma starting at the same moment may have
    // registered them meanwhile.
    zem::atl::RegistryChanges changes;
    ThrowIfFailed(changes.Status(), "locking the registry");
    for (const ModuleFile& file : files)
        if (NeedsRegistration(file)) RunRegistration(file, true);
    ThrowIfFailed(changes.Commit(), "writing the registry");
}

}  // namespace zemwma
