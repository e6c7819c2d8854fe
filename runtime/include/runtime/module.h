// Loading a runtime module by name and resolving its entry points by name, with an owner that
// unloads it. A module that is missing, or lacks an entry point, is reported to the caller, which
// turns it into "Control not installed.".
#pragma once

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

}  // namespace zem::runtime
