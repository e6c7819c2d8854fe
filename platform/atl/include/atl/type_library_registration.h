// Registration of the type library a server module carries: its TypeLib and
// Interface keys, which late binding (IDispatchImpl) finds it by.
#pragma once

#include <string>

#include "ole/ole.h"

namespace zem::atl {

// Loads the library from the module at `modulePath` (its carried library, else
// the ".tlb" file beside it) and registers it with the file it came from.
HRESULT RegisterModuleTypeLibrary(const OleString& modulePath);

// Removes the registration of the library the module carries, by its
// identifier, version, locale and system kind. Nothing registered is no error.
HRESULT UnregisterModuleTypeLibrary(const OleString& modulePath);

}  // namespace zem::atl
