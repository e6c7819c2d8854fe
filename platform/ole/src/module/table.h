// Modules loaded through LoadLibrary, shared by the module and activation code.
#pragma once

#include <string>

#include "ole/types.h"

namespace zem::ole::module {

// Loads `name` as LoadLibrary does, searching first in the folder of the module
// that contains `caller`. Sets the thread's last error on failure.
HMODULE Load(const std::string& name, const void* caller);

// Full path of a loaded module ("" when `module` is not one); null is the executable.
std::string PathOf(HMODULE module);

}  // namespace zem::ole::module
