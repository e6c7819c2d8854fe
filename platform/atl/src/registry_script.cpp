#include "atl/registry_script.h"
#include "atl/hresult_propagation.h"

namespace zem::atl {

namespace {

// Win32 codes are positive and would pass as success if returned raw; error 5, for instance,
// becomes 0x80070005.
HRESULT FromWin32(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

class KeyHandle {
public:
    KeyHandle() = default;
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    ~KeyHandle() {
        if (key_) RegCloseKey(key_);
    }
    HKEY* put() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

HRESULT WriteKey(HKEY parent, const RegistryKey& key) {
    if (key.removal == Removal::WholeTree) {
        LSTATUS status = RegDeleteTreeW(parent, key.name.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return FromWin32(status);
    }
    KeyHandle handle;
    HRESULT hr = FromWin32(RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, handle.put(), nullptr));
    RETURN_IF_FAILED(hr);
    for (const auto& value : key.values) {
        const auto* bytes = reinterpret_cast<const BYTE*>(value.data.c_str());
        const auto size = static_cast<DWORD>((value.data.size() + 1) * sizeof(OLECHAR));
        hr = FromWin32(RegSetValueExW(handle.get(), value.name.empty() ? nullptr : value.name.c_str(), 0, REG_SZ,
                                      bytes, size));
        RETURN_IF_FAILED(hr);
    }
    for (const auto& child : key.children) {
        hr = WriteKey(handle.get(), child);
        RETURN_IF_FAILED(hr);
    }
    return S_OK;
}

// A failed query counts as not empty, so a key whose contents are unknown is kept.
bool IsEmpty(HKEY key) {
    DWORD subKeys = 0, values = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subKeys == 0 && values == 0;
}

HRESULT RemoveKey(HKEY parent, const RegistryKey& key) {
    if (key.removal == Removal::WholeTree) {
        LSTATUS status = RegDeleteTreeW(parent, key.name.c_str());
        return status == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(status);
    }
    bool empty = false;
    {
        KeyHandle handle;
        LSTATUS status = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, handle.put());
        if (status == ERROR_FILE_NOT_FOUND) return S_OK;
        if (status != ERROR_SUCCESS) return FromWin32(status);
        for (const auto& child : key.children) {
            HRESULT hr = RemoveKey(handle.get(), child);
            RETURN_IF_FAILED(hr);
        }
        if (key.removal == Removal::Never) return S_OK;
        for (const auto& value : key.values) {
            status = RegDeleteValueW(handle.get(), value.name.empty() ? nullptr : value.name.c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return FromWin32(status);
        }
        empty = IsEmpty(handle.get());
    }
    if (!empty) return S_OK;
    LSTATUS status = RegDeleteKeyW(parent, key.name.c_str());
    return status == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(status);
}

}  // namespace

HRESULT RegisterScript(const std::vector<RegistryKey>& roots) {
    RegistryChanges changes;
    if (FAILED(changes.Status())) return changes.Status();
    for (const auto& key : roots) {
        HRESULT hr = WriteKey(HKEY_CLASSES_ROOT, key);
        RETURN_IF_FAILED(hr);
    }
    return changes.Commit();
}

HRESULT UnregisterScript(const std::vector<RegistryKey>& roots) {
    RegistryChanges changes;
    if (FAILED(changes.Status())) return changes.Status();
    for (const auto& key : roots) {
        HRESULT hr = RemoveKey(HKEY_CLASSES_ROOT, key);
        RETURN_IF_FAILED(hr);
    }
    return changes.Commit();
}

}  // namespace zem::atl
