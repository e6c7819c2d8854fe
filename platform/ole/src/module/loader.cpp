// LoadLibrary and friends over the dynamic loader. A module handle is the
// loader's handle; ".dll" names are the same names ending in ".so", and a bare
// name is looked for beside the module that asks for it before anywhere else,
// as modules that ship together find each other by folder.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "module/table.h"
#include "ole/api.h"
#include "registry/utf.h"
#include "catch_all.h"

namespace zem::ole::module {
namespace {

constexpr DWORD kErrorBadExeFormat = 193;

// Bookkeeping for a handle that Load returned: loads counts its successful loads not yet matched
// by FreeLibrary, and path is fixed by the first of them.
struct Entry {
    std::string path;
    unsigned loads = 0;
};

// Guards g_loaded. It is not recursive, so nothing that can run module code, such as dlopen or
// dlclose, is called while it is held.
std::mutex g_mutex;
std::map<HMODULE, Entry> g_loaded;

bool EndsWithFolded(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

// "x.dll" -> "x.so"; a name without an extension gets ".so"; a trailing dot means "as it is".
std::string MapName(std::string name) {
    // The rules look at the last path part, so a dot in a folder does not count as an extension:
    // "v1.2/foo" becomes "v1.2/foo.so", while "libfoo.so.1" has a dot in its base and stays as it
    // is.
    size_t slash = name.find_last_of('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (EndsWithFolded(base, ".dll")) {
        name.replace(name.size() - 4, 4, ".so");
    } else if (!base.empty() && base.back() == '.') {
        name.pop_back();
    } else if (base.find('.') == std::string::npos) {
        name += ".so";
    }
    return name;
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string RealPath(const char* path) {
    char buffer[PATH_MAX];
    if (::realpath(path, buffer)) return buffer;
    return path;
}

// A bare name has no folder and gives an empty string, which Load skips; "/x.so" gives "/" and
// "/a/x.so" gives "/a".
std::string Directory(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a link map entry came from; the main program's entry has no name.
std::string FileOf(const link_map* map) {
    if (!map->l_name || !*map->l_name) return ExecutablePath();
    return RealPath(map->l_name);
}

std::string FolderOfAddress(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    if (!address || !::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return {};
    return Directory(FileOf(map));
}

// Every module in the process, to tell a handle from a stray pointer.
const link_map* LinkMapOf(HMODULE module) {
    // A handle here is the address of the module's link map entry, so the list can be compared by
    // pointer without following `module`. The main program's handle is tested apart and stands for
    // the head of the list.
    void* self = ::dlopen(nullptr, RTLD_LAZY);
    link_map* map = nullptr;
    if (!self || ::dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
    if (module == self) return map;
    for (; map; map = map->l_next)
        if (reinterpret_cast<void*>(map) == module) return map;
    return nullptr;
}

// Tries the modules Load has registered first, then the loader's own list, which also covers the
// executable and the libraries it was linked with.
bool IsModule(HMODULE module) {
    {
        std::lock_guard lock(g_mutex);
        if (g_loaded.count(module)) return true;
    }
    return LinkMapOf(module) != nullptr;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Sets error on failure only. RTLD_NOW makes an unresolved symbol fail here rather than at the
// first call, and a file that exists but will not load is told apart from one that is missing.
HMODULE Open(const std::string& path, DWORD& error) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) error = Exists(path) ? kErrorBadExeFormat : static_cast<DWORD>(ERROR_MOD_NOT_FOUND);
    return handle;
}

}  // namespace

// Takes a name with a slash as a path and opens it directly. A bare name is tried in the caller's
// folder, then the executable's, then by dlopen's own search. A success adds one load, to be
// undone by one FreeLibrary.
HMODULE Load(const std::string& requested, const void* caller) {
    if (requested.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string name = MapName(requested);
    DWORD error = ERROR_MOD_NOT_FOUND;
    HMODULE handle = nullptr;
    if (name.find('/') != std::string::npos) {
        handle = Open(name, error);
    } else {
        for (const std::string& folder : {FolderOfAddress(caller), Directory(ExecutablePath())}) {
            if (folder.empty()) continue;
            std::string candidate = folder + "/" + name;
            if (Exists(candidate)) {
                handle = Open(candidate, error);
                break;
            }
        }
        // The error is still ERROR_MOD_NOT_FOUND when no folder had the file; a copy that was
        // found but would not load has set kErrorBadExeFormat, and no other copy is put in its
        // place.
        if (!handle && error == static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) handle = Open(name, error);
    }
    if (!handle) {
        SetLastError(error);
        return nullptr;
    }
    link_map* map = nullptr;
    std::string path = ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map ? FileOf(map) : RealPath(name.c_str());
    std::lock_guard lock(g_mutex);
    // dlopen returns the same handle for a module already loaded, so a second load finds the entry
    // and raises loads to 2.
    Entry& entry = g_loaded[handle];
    if (entry.path.empty()) entry.path = std::move(path);
    ++entry.loads;
    return handle;
}

std::string PathOf(HMODULE module) {
    if (!module) return ExecutablePath();
    {
        std::lock_guard lock(g_mutex);
        auto it = g_loaded.find(module);
        if (it != g_loaded.end()) return it->second.path;
    }
    const link_map* map = LinkMapOf(module);
    return map ? FileOf(map) : std::string();
}

}  // namespace zem::ole::module

namespace module = zem::ole::module;

namespace {

// Capacity counts characters with the terminator. "abc" with capacity 4 is copied whole and
// returns 3; with capacity 3 it is cut to "ab", returns 3 and sets ERROR_INSUFFICIENT_BUFFER. A
// result equal to the capacity thus means truncation.
template <typename Char>
DWORD CopyPath(const std::basic_string<Char>& path, Char* out, DWORD capacity) {
    if (!out || capacity == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() < capacity) {
        std::memcpy(out, path.data(), path.size() * sizeof(Char));
        out[path.size()] = 0;
        return static_cast<DWORD>(path.size());
    }
    std::memcpy(out, path.data(), (capacity - 1) * sizeof(Char));
    out[capacity - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return capacity;
}

}  // namespace

// noinline keeps the return address that of the calling code; Load turns it into the folder to
// search first.
ZEM_OLE_API __attribute__((noinline)) HMODULE LoadLibraryW(LPCOLESTR fileName) try {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return module::Load(zem::ole::utf::ToUtf8(fileName), __builtin_return_address(0));
} ZEM_OLE_CATCH_LAST_ERROR(nullptr)

ZEM_OLE_API __attribute__((noinline)) HMODULE LoadLibraryA(const char* fileName) try {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return module::Load(fileName, __builtin_return_address(0));
} ZEM_OLE_CATCH_LAST_ERROR(nullptr)

ZEM_OLE_API BOOL FreeLibrary(HMODULE handle) try {
    {
        std::lock_guard lock(module::g_mutex);
        auto it = module::g_loaded.find(handle);
        if (it == module::g_loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // After two loads the first call lowers the count to 1 and keeps the entry; the second
        // removes it. dlclose runs both times, giving back one dlopen reference per call.
        if (--it->second.loads == 0) module::g_loaded.erase(it);
    }
    // Outside the lock: unloading runs the module's destructors, which may free modules of their own.
    ::dlclose(handle);
    return TRUE;
} ZEM_OLE_CATCH_LAST_ERROR(FALSE)

ZEM_OLE_API FARPROC GetProcAddress(HMODULE handle, const char* procName) try {
    // Checked before dlsym, which would follow a stray pointer as if it were a handle.
    if (!handle || !module::IsModule(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Small numbers are export ordinals on Windows; modules here export by name only.
    if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = ::dlsym(handle, procName);
    if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
    return symbol;
} ZEM_OLE_CATCH_LAST_ERROR(nullptr)

ZEM_OLE_API DWORD GetModuleFileNameW(HMODULE handle, LPOLESTR fileName, DWORD capacity) try {
    std::string path = module::PathOf(handle);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::u16string wide = zem::ole::utf::FromUtf8(path).value_or(std::u16string());
    return CopyPath(wide, fileName, capacity);
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API DWORD GetModuleFileNameA(HMODULE handle, char* fileName, DWORD capacity) try {
    std::string path = module::PathOf(handle);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyPath(path, fileName, capacity);
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API HMODULE ZemModuleFromAddress(const void* address) try {
    Dl_info info;
    link_map* map = nullptr;
    if (!address || !::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!map->l_name || !*map->l_name) return ::dlopen(nullptr, RTLD_LAZY);
    // Like a module's own instance handle it holds no reference: the module is loaded while its code runs.
    void* handle = ::dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD);
    // When the name does not find the module, the link map address serves as the handle, the same
    // value LinkMapOf compares.
    if (!handle) return reinterpret_cast<HMODULE>(map);
    ::dlclose(handle);
    return handle;
} ZEM_OLE_CATCH_LAST_ERROR(nullptr)
