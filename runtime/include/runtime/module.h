// Loading a runtime module by name and resolving its entry points by name, with an owner that
// unloads it. A module that is missing, or lacks an entry point, is reported to the caller, which
// turns it into "Control not installed.".
#pragma once

#include <string_view>

#include "ole/ole.h"

namespace zem::runtime {

class LoadedModule {
public:
    LoadedModule() = default;
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    LoadedModule(LoadedModule&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    LoadedModule& operator=(LoadedModule&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    ~LoadedModule() { reset(); }

    // name as on Windows ("wmvcore.dll"); the platform maps it to the module beside the caller.
    bool load(const OLECHAR* name) {
        reset();
        handle_ = LoadLibraryW(name);
        return handle_ != nullptr;
    }

    // The media runtime the component works with. On Windows: the system's wmvcore.dll, from the
    // system folder; where the system has none, or the environment asks for ours
    // (ZEM_RUNTIME=bundled: for hosts, and for tests under Wine, whose runtime is incomplete), our
    // zemwmvcore.dll from the component's own folder (not the host's search path). Elsewhere the
    // runtime module is ours, beside the component.
    bool loadMediaRuntime();

    template <class Function>
    Function resolve(const char* entryPoint) const {
        if (!handle_) return nullptr;
        // Through the generic function type, from which any function type may be cast.
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(handle_, entryPoint)));
    }

    void reset() {
        if (handle_) FreeLibrary(handle_);
        handle_ = nullptr;
    }

    bool loaded() const { return handle_ != nullptr; }
    HMODULE handle() const { return handle_; }

private:
    HMODULE handle_ = nullptr;
};

inline constexpr const OLECHAR kMediaRuntimeModule[] = OLESTR("wmvcore.dll");

#ifdef _WIN32
inline constexpr const OLECHAR kBundledMediaRuntimeModule[] = OLESTR("zemwmvcore.dll");

inline bool BundledMediaRuntimeAsked() {
    wchar_t value[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"ZEM_RUNTIME", value, 16);
    return length > 0 && length < 16 && std::wstring_view(value, length) == L"bundled";
}

inline bool LoadedModule::loadMediaRuntime() {
    reset();
    if (!BundledMediaRuntimeAsked())
        handle_ = LoadLibraryExW(kMediaRuntimeModule, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Any address of the component's own finds its folder.
    if (!handle_) handle_ = ZemLoadLibraryBeside(static_cast<const void*>(kBundledMediaRuntimeModule),
                                                 kBundledMediaRuntimeModule);
    return handle_ != nullptr;
}
#else
inline bool LoadedModule::loadMediaRuntime() { return load(kMediaRuntimeModule); }
#endif

}  // namespace zem::runtime
