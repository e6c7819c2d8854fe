// The registry file on disk: where it lives, how it is read under a shared
// lock and how each change is applied under an exclusive one, so that several
// processes registering at the same time lose nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ole/types.h"
#include "registry/tree.h"

namespace zem::ole::reg {

// ZEM_REGISTRY_FILE, else $XDG_DATA_HOME/zemwma/registry.reg, else ~/.local/share/zemwma/registry.reg.
std::string RegistryFilePath();

// The current content (an empty tree when the file does not exist yet).
LSTATUS ReadRegistry(std::shared_ptr<const Key>& root);

// Runs `change` on a fresh copy of the file's content and writes the result back
// when `change` succeeds and the content differs. Returns the first failure.
LSTATUS ModifyRegistry(const std::function<LSTATUS(Key& root)>& change);

// "<path>:<line>: <what is wrong>" of the last failure of the file on this thread, or "".
const char* LastRegistryErrorText();

}  // namespace zem::ole::reg
