// What DllRegisterServer and DllUnregisterServer do, over the module's object map.
#pragma once

#include "ole/ole.h"

namespace zem::server {

// The application entry, then every class in map order, then the type library;
// stops at the first failure.
HRESULT RegisterModule();

// Every class in map order, then the type library, then the application entry;
// stops at the first failure.
HRESULT UnregisterModule();

}  // namespace zem::server
