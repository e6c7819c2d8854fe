// Registration of the type library the module carries (TypeLib and Interface keys).
#pragma once

#include <string>

#include "ole/ole.h"

namespace zem::server {

HRESULT RegisterModuleTypeLibrary(const std::u16string& modulePath);
HRESULT UnregisterModuleTypeLibrary(const std::u16string& modulePath);

}  // namespace zem::server
