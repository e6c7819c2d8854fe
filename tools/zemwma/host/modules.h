// The component modules zemwma drives, found beside its own executable, and
// their registration through their own DllRegisterServer / DllUnregisterServer.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "ole/ole.h"

namespace zemwma {

struct KnownModule {
    const char* fileName;
    bool required;                // zemwma is of no use without it
    std::span<const CLSID> classes;  // the classes the module may serve
};

// The file name ending of a module: .dll on Windows, .so elsewhere.
#if defined(_WIN32)
#define ZEMWMA_MODULE_SUFFIX ".dll"
inline constexpr char kPathSeparators[] = "\\/";
#else
#define ZEMWMA_MODULE_SUFFIX ".so"
inline constexpr char kPathSeparators[] = "/";
#endif

// ZemAudioFileWMA3.so (required) and ZemAudioCompress3.so (when it is there).
std::span<const KnownModule> KnownModules();

std::string ExecutableFolder();

// A module loaded for as long as this lives.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& path);
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule();

    // The named export; HostError when the module has none.
    void* Export(const char* name) const;
    // The named export, or nullptr.
    void* FindExport(const char* name) const;
    const std::string& Path() const { return path_; }

private:
    HMODULE handle_ = nullptr;
    std::string path_;  // as the loader reports it
};

struct ModuleFile {
    const KnownModule* known;
    std::string path;
};

// The known modules present beside the executable; HostError when a required one is missing.
std::vector<ModuleFile> ModulesBesideExecutable();

// Runs DllRegisterServer (true) or DllUnregisterServer (false) of every module
// present, and says so on `log`. HostError on the first failure.
void UpdateModuleRegistration(bool registering, std::ostream& log);

// Registers the modules whose classes are missing from the registry or are
// registered to another file. For every command that creates a class.
void EnsureModulesRegistered();

}  // namespace zemwma
