// Registration written as data: a tree of keys with their values and removal
// rules, run in register or unregister mode against HKEY_CLASSES_ROOT. Every
// server module describes its rows this way, so that unregistration removes
// exactly what registration wrote and keys shared with other servers survive.
#pragma once

#include <string>
#include <vector>

#include "ole/ole.h"

namespace zem::atl {

enum class Removal {
    IfEmpty,    // removed at unregistration once its own values and subkeys are gone and nothing else is left
    Never,      // kept, even when empty
    WholeTree,  // removed with everything below it; also deleted and rewritten whole at registration
};

struct RegistryValue {
    OleString name;  // empty: the default value
    OleString data;
};

struct RegistryKey {
    OleString name;
    Removal removal = Removal::IfEmpty;
    std::vector<RegistryValue> values;
    std::vector<RegistryKey> children;
};

// The registry changes of one registration, read and written as one locked change of the
// registry file: Commit writes them, and they are dropped when the scope ends without it
// (a failed registration leaves the registry as it was). Scopes nest; the outermost writes.
class RegistryChanges {
public:
    RegistryChanges() : hr_(HRESULT_FROM_WIN32(ZemRegistryBeginChanges())), open_(SUCCEEDED(hr_)) {}
    RegistryChanges(const RegistryChanges&) = delete;
    RegistryChanges& operator=(const RegistryChanges&) = delete;
    ~RegistryChanges() {
        if (open_) ZemRegistryEndChanges(FALSE);
    }
    // The failure to begin (the registry file cannot be locked or read), or S_OK.
    HRESULT Status() const noexcept { return hr_; }
    HRESULT Commit() {
        if (!open_) return hr_;
        open_ = false;
        return HRESULT_FROM_WIN32(ZemRegistryEndChanges(TRUE));
    }

private:
    HRESULT hr_;
    bool open_;
};

// Writes every key and value. Returns the first failure as an HRESULT.
HRESULT RegisterScript(const std::vector<RegistryKey>& roots);

// Removes what RegisterScript wrote, following each key's removal rule. A key or value that is
// already gone is not an error.
HRESULT UnregisterScript(const std::vector<RegistryKey>& roots);

}  // namespace zem::atl
