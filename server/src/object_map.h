// The classes the module serves, in registration order.
#pragma once

#include <vector>

#include "atl/module.h"

namespace zem::server {

std::vector<atl::ObjectMapEntry> BuildObjectMap();

// Writes (true) or removes (false) the registry rows of one class of the map.
HRESULT UpdateClassRegistry(REFCLSID clsid, bool registering);

}  // namespace zem::server
