// The Reg… functions over HKEY_CLASSES_ROOT. An opened key is a handle to a
// path, resolved again at each call, so that a handle stays meaningful while
// other processes change the file.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "ole/api.h"
#include "registry/store.h"
#include "catch_all.h"

namespace zem::ole::reg {
namespace {

// Guards g_handles and g_nextHandle. It is held for single table steps, not while the registry is
// read or changed.
std::mutex g_handleMutex;
std::unordered_map<uintptr_t, Path> g_handles;
// Grows by 8 for each handle and is not wound back on close, so a closed handle's number does not
// come to mean another key.
uintptr_t g_nextHandle = 0x10000;

bool IsRoot(HKEY key) { return key == HKEY_CLASSES_ROOT; }

// The path a handle stands for; false for a handle that is not open.
bool PathOf(HKEY key, Path& path) {
    if (IsRoot(key)) {
        path.clear();
        return true;
    }
    // The path is copied out under the lock, so callers go on without it and another thread may
    // close the handle meanwhile.
    std::lock_guard lock(g_handleMutex);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(key));
    if (it == g_handles.end()) return false;
    path = it->second;
    return true;
}

HKEY NewHandle(Path path) {
    std::lock_guard lock(g_handleMutex);
    uintptr_t id = g_nextHandle;
    g_nextHandle += 8;
    g_handles.emplace(id, std::move(path));
    return reinterpret_cast<HKEY>(id);
}

// Null and empty text mean the same: no sub key, or the default value.
std::u16string_view View(LPCOLESTR text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// handle + sub key -> full path.
LSTATUS Resolve(HKEY key, LPCOLESTR subKey, Path& path) {
    // Puts the sub key's parts behind the handle's path: a handle for A with B\C gives A, B, C.
    // The depth limit is tested on the whole path, not on the sub key alone. Whether the key
    // exists is not looked at here.
    if (!PathOf(key, path)) return ERROR_INVALID_HANDLE;
    std::u16string_view sub = View(subKey);
    if (!sub.empty() && sub.front() == u'\\') return ERROR_INVALID_PARAMETER;
    Path parts;
    if (!SplitPath(sub, parts)) return ERROR_INVALID_PARAMETER;
    path.insert(path.end(), parts.begin(), parts.end());
    if (path.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// The key behind a handle for reading: ERROR_KEY_DELETED when it is gone.
LSTATUS ReadKey(HKEY key, LPCOLESTR subKey, std::shared_ptr<const Key>& root, const Key*& found) {
    // Looks up the handle's own key before the full path, to tell two failures apart: with a
    // handle for A and sub key B, a missing A is ERROR_KEY_DELETED and a missing B is
    // ERROR_FILE_NOT_FOUND. found points into the tree that root holds, so the caller must keep
    // root while it uses found.
    Path path;
    Path base;
    if (LSTATUS status = Resolve(key, subKey, path); status != ERROR_SUCCESS) return status;
    if (LSTATUS status = ReadRegistry(root); status != ERROR_SUCCESS) return status;
    PathOf(key, base);
    if (!Find(*root, base)) return ERROR_KEY_DELETED;
    found = Find(*root, path);
    return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == 7 /* REG_MULTI_SZ */; }

// Works on a copy. 41 00 as REG_SZ becomes 41 00 00 00; data already ending in 00 00, of odd
// length or of another type is kept as given.
std::vector<uint8_t> NormaliseData(DWORD type, const BYTE* data, DWORD size) {
    std::vector<uint8_t> bytes(data, data + size);
    // A string stored without its terminator is stored with one, so that it reads
    // back (and is written to the file) as the text it is.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && bytes.size() % 2 == 0 &&
        (bytes.size() < 2 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0))
        bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// size holds the capacity on entry and the needed bytes on return. With 10 bytes stored and a
// capacity of 4 it is set to 10, data stays untouched and ERROR_MORE_DATA is returned. Without
// data it is a size query, and without both just a test that the value exists.
LSTATUS CopyData(const std::vector<uint8_t>& stored, BYTE* data, DWORD* size) {
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(stored.size());
    if (!data) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, stored.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Lengths are in characters. The capacity must have room for the terminator, but the length given
// back leaves it out: "abc" needs a capacity of 4 and reports 3.
LSTATUS CopyName(std::u16string_view name, LPOLESTR out, DWORD* length) {
    if (!out || !length) return ERROR_INVALID_PARAMETER;
    if (*length <= name.size()) {
        *length = static_cast<DWORD>(name.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(out, name.data(), name.size() * sizeof(char16_t));
    out[name.size()] = 0;
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

DWORD TypeFlag(DWORD type) {
    switch (type) {
        case REG_NONE: return RRF_RT_REG_NONE;
        case REG_SZ: return RRF_RT_REG_SZ;
        case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
        case REG_BINARY: return RRF_RT_REG_BINARY;
        case REG_DWORD: return RRF_RT_REG_DWORD;
        case 7: return RRF_RT_REG_MULTI_SZ;
        case 11: return RRF_RT_REG_QWORD;
        // A type outside this list has no flag, so RegGetValueW refuses it even under RRF_RT_ANY.
        default: return 0;
    }
}

// Clears the caller's whole buffer, so it must run while *size still holds the capacity, before
// CopyData changes it.
void ZeroData(DWORD flags, void* data, DWORD* size) {
    if ((flags & RRF_ZEROONFAILURE) && data && size) std::memset(data, 0, *size);
}

}  // namespace
}  // namespace zem::ole::reg

using namespace zem::ole::reg;

ZEM_OLE_API const char* ZemRegistryLastErrorText() try {
    return LastRegistryErrorText();
} ZEM_OLE_CATCH_RETURN_VALUE("")

ZEM_OLE_API const char* ZemRegistryFilePath() try {
    // Thread-local so that the returned pointer stays good until the same thread's next call.
    thread_local std::string path;
    try {
        path = RegistryFilePath();
    } catch (...) {
        // Keeps a failure from returning the path of an earlier call.
        path.clear();
    }
    return path.c_str();
} ZEM_OLE_CATCH_RETURN_VALUE("")

ZEM_OLE_API LSTATUS ZemRegistryBeginChanges() try { return BeginChanges(); } ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS ZemRegistryEndChanges(BOOL keep) try {
    return EndChanges(keep != FALSE);
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegCreateKeyExW(HKEY key, LPCOLESTR subKey, DWORD, LPOLESTR, DWORD, REGSAM, void*, PHKEY result,
                                    DWORD* disposition) try {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Path base;
    Path path;
    if (LSTATUS status = Resolve(key, subKey, path); status != ERROR_SUCCESS) return status;
    PathOf(key, base);
    bool created = false;
    LSTATUS status = ModifyRegistry([&](Key& root, bool& changed) -> LSTATUS {
        // The handle's key is looked up again inside the change. If it has been deleted since, the
        // call fails rather than making it anew.
        Key* at = Find(root, base);
        if (!at) return ERROR_KEY_DELETED;
        // Starts below the handle's own key, which was just found. For a handle on A and sub key
        // B\C it visits B and C; making either sets created, which decides both changed and the
        // disposition.
        for (size_t i = base.size(); i < path.size(); ++i) {
            bool made = false;
            at = at->ChildOrNew(path[i], &made);
            created = created || made;
        }
        changed = created;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(std::move(path));
    return ERROR_SUCCESS;
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegOpenKeyExW(HKEY key, LPCOLESTR subKey, DWORD, REGSAM, PHKEY result) try {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::shared_ptr<const Key> root;
    const Key* found = nullptr;
    // The key must exist at the time of the call, but the handle keeps the path alone, so the key
    // may go afterwards and later calls report ERROR_KEY_DELETED.
    if (LSTATUS status = ReadKey(key, subKey, root, found); status != ERROR_SUCCESS) return status;
    Path path;
    Resolve(key, subKey, path);
    *result = NewHandle(std::move(path));
    return ERROR_SUCCESS;
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegCloseKey(HKEY key) try {
    // Predefined keys are not in the table, so closing them succeeds and does nothing.
    if (IsRoot(key) || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    std::lock_guard lock(g_handleMutex);
    return g_handles.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegSetValueExW(HKEY key, LPCOLESTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) try {
    if (!data && size) return ERROR_INVALID_PARAMETER;
    std::u16string name(View(valueName));
    if (!IsValidValueName(name)) return ERROR_INVALID_PARAMETER;
    Path path;
    if (LSTATUS status = Resolve(key, nullptr, path); status != ERROR_SUCCESS) return status;
    std::vector<uint8_t> bytes = NormaliseData(type, data, size);
    return ModifyRegistry([&](Key& root, bool& changed) -> LSTATUS {
        Key* at = Find(root, path);
        if (!at) return ERROR_KEY_DELETED;
        changed = at->SetValue(name, type, bytes);
        return ERROR_SUCCESS;
    });
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegQueryValueExW(HKEY key, LPCOLESTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) try {
    std::shared_ptr<const Key> root;
    const Key* found = nullptr;
    if (LSTATUS status = ReadKey(key, nullptr, root, found); status != ERROR_SUCCESS) return status;
    const Value* value = found->FindValue(View(valueName));
    if (!value) return ERROR_FILE_NOT_FOUND;
    // Written before the size is checked, so a caller whose buffer is too small still learns the
    // type.
    if (type) *type = value->type;
    return CopyData(value->data, data, size);
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegGetValueW(HKEY key, LPCOLESTR subKey, LPCOLESTR valueName, DWORD flags, DWORD* type,
                                 void* data, DWORD* size) try {
    if ((flags & RRF_RT_ANY) == 0 || (data && !size)) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<const Key> root;
    const Key* found = nullptr;
    LSTATUS status = ReadKey(key, subKey, root, found);
    // With a sub key named, the missing path is reported as not found, whichever part of it has
    // gone.
    if (status == ERROR_KEY_DELETED && subKey && *subKey) status = ERROR_FILE_NOT_FOUND;
    if (status != ERROR_SUCCESS) {
        ZeroData(flags, data, size);
        return status;
    }
    const Value* value = found->FindValue(View(valueName));
    if (!value) {
        ZeroData(flags, data, size);
        return ERROR_FILE_NOT_FOUND;
    }
    if ((TypeFlag(value->type) & flags) == 0) {
        ZeroData(flags, data, size);
        return ERROR_UNSUPPORTED_TYPE;
    }
    std::vector<uint8_t> bytes = value->data;
    // String readers are promised a terminated string.
    if (IsStringType(value->type)) {
        // An odd length is padded first: 41 00 42 becomes 41 00 42 00 and then gains 00 00.
        if (bytes.size() % 2 != 0) bytes.push_back(0);
        if (bytes.size() < 2 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0)
            bytes.insert(bytes.end(), {0, 0});
    }
    if (type) *type = value->type;
    // Saved because CopyData overwrites *size with the needed length when the buffer is too small.
    // Zeroing by that larger number would write past the buffer: with a capacity of 4 and 10 bytes
    // needed, 4 are cleared.
    DWORD capacity = size ? *size : 0;
    status = CopyData(bytes, static_cast<BYTE*>(data), size);
    if (status != ERROR_SUCCESS && data && (flags & RRF_ZEROONFAILURE)) std::memset(data, 0, capacity);
    return status;
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegDeleteValueW(HKEY key, LPCOLESTR valueName) try {
    Path path;
    if (LSTATUS status = Resolve(key, nullptr, path); status != ERROR_SUCCESS) return status;
    std::u16string name(View(valueName));
    return ModifyRegistry([&](Key& root, bool& changed) -> LSTATUS {
        Key* at = Find(root, path);
        if (!at) return ERROR_KEY_DELETED;
        changed = at->RemoveValue(name);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegDeleteKeyW(HKEY key, LPCOLESTR subKey) try {
    Path base;
    Path path;
    // With an empty sub key the path is the handle's own, so the key behind the handle is deleted
    // and later calls on the handle give ERROR_KEY_DELETED.
    if (LSTATUS status = Resolve(key, subKey, path); status != ERROR_SUCCESS) return status;
    if (path.empty()) return ERROR_ACCESS_DENIED;  // HKEY_CLASSES_ROOT itself stays
    PathOf(key, base);
    return ModifyRegistry([&](Key& root, bool& changed) -> LSTATUS {
        if (!Find(root, base)) return ERROR_KEY_DELETED;
        Key* target = Find(root, path);
        if (!target) return ERROR_FILE_NOT_FOUND;
        if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
        // The parent must exist, since target was found through it, and path is not empty, so
        // end() - 1 is valid.
        changed = Find(root, Path(path.begin(), path.end() - 1))->RemoveChild(path.back());
        return ERROR_SUCCESS;
    });
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegDeleteTreeW(HKEY key, LPCOLESTR subKey) try {
    Path base;
    Path path;
    if (LSTATUS status = Resolve(key, subKey, path); status != ERROR_SUCCESS) return status;
    PathOf(key, base);
    bool keepKey = !subKey || !*subKey;
    return ModifyRegistry([&](Key& root, bool& changed) -> LSTATUS {
        if (!Find(root, base)) return ERROR_KEY_DELETED;
        Key* target = Find(root, path);
        if (!target) return ERROR_FILE_NOT_FOUND;
        // The root has no parent to remove it from, so with an empty path it is emptied in place
        // as well.
        if (keepKey || path.empty()) {
            // Without a sub key the handle's key is emptied but stays.
            changed = !target->subkeys.empty() || !target->values.empty();
            // changed is worked out above these clears, as afterwards both would be empty and the
            // deletion would count as no change.
            target->subkeys.clear();
            target->values.clear();
        } else {
            changed = Find(root, Path(path.begin(), path.end() - 1))->RemoveChild(path.back());
        }
        return ERROR_SUCCESS;
    });
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPOLESTR name, DWORD* nameLength, DWORD*,
                                  LPOLESTR className, DWORD* classLength, void* lastWrite) try {
    std::shared_ptr<const Key> root;
    const Key* found = nullptr;
    if (LSTATUS status = ReadKey(key, nullptr, root, found); status != ERROR_SUCCESS) return status;
    // The index counts in the map's folded-name order and applies to the registry as it is at this
    // call. Deleting key 0 of A, B, C moves B to 0, so a loop that deletes as it goes should not
    // raise the index.
    if (index >= found->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = std::next(found->subkeys.begin(), index);
    if (LSTATUS status = CopyName(it->second->name, name, nameLength); status != ERROR_SUCCESS) return status;
    if (className && classLength && *classLength) className[0] = 0;
    if (classLength) *classLength = 0;
    if (lastWrite) std::memset(lastWrite, 0, 8);  // a FILETIME; times are not kept
    return ERROR_SUCCESS;
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegEnumValueW(HKEY key, DWORD index, LPOLESTR name, DWORD* nameLength, DWORD*, DWORD* type,
                                  BYTE* data, DWORD* size) try {
    std::shared_ptr<const Key> root;
    const Key* found = nullptr;
    if (LSTATUS status = ReadKey(key, nullptr, root, found); status != ERROR_SUCCESS) return status;
    if (index >= found->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& value = std::next(found->values.begin(), index)->second;
    // The name is copied first; if it does not fit, type, data and size stay untouched.
    if (LSTATUS status = CopyName(value.name, name, nameLength); status != ERROR_SUCCESS) return status;
    if (type) *type = value.type;
    return CopyData(value.data, data, size);
} ZEM_OLE_CATCH_RETURN_WIN32()

ZEM_OLE_API LSTATUS RegQueryInfoKeyW(HKEY key, LPOLESTR className, DWORD* classLength, DWORD*, DWORD* subKeys,
                                     DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                                     DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptor,
                                     void* lastWrite) try {
    std::shared_ptr<const Key> root;
    const Key* found = nullptr;
    if (LSTATUS status = ReadKey(key, nullptr, root, found); status != ERROR_SUCCESS) return status;
    // The maxima are taken separately and may come from different values. Names are in characters
    // without the terminator, so a buffer for RegEnumKeyExW or RegEnumValueW needs one more; data
    // is in bytes.
    size_t longestKey = 0, longestName = 0, longestData = 0;
    for (const auto& [folded, child] : found->subkeys) longestKey = std::max(longestKey, child->name.size());
    for (const auto& [folded, value] : found->values) {
        longestName = std::max(longestName, value.name.size());
        longestData = std::max(longestData, value.data.size());
    }
    if (className && classLength && *classLength) className[0] = 0;
    if (classLength) *classLength = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(found->subkeys.size());
    if (maxSubKeyLength) *maxSubKeyLength = static_cast<DWORD>(longestKey);
    if (maxClassLength) *maxClassLength = 0;
    if (values) *values = static_cast<DWORD>(found->values.size());
    if (maxValueNameLength) *maxValueNameLength = static_cast<DWORD>(longestName);
    if (maxValueLength) *maxValueLength = static_cast<DWORD>(longestData);
    if (securityDescriptor) *securityDescriptor = 0;
    if (lastWrite) std::memset(lastWrite, 0, 8);
    return ERROR_SUCCESS;
} ZEM_OLE_CATCH_RETURN_WIN32()
