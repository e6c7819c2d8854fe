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
    std::u16string name;  // empty: the default value
    std::u16string data;
};

struct RegistryKey {
    std::u16string name;
    Removal removal = Removal::IfEmpty;
    std::vector<RegistryValue> values;
    std::vector<RegistryKey> children;
};

// Writes every key and value. Returns the first failure as an HRESULT.
HRESULT RegisterScript(const std::vector<RegistryKey>& roots);

// Removes what RegisterScript wrote, following each key's removal rule. A key or value that is
// already gone is not an error.
HRESULT UnregisterScript(const std::vector<RegistryKey>& roots);

}  // namespace zem::atl
