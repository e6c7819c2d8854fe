#pragma once

#include <string>

#include "ole/ole.h"

namespace zem::server {

// The full path of this module's file, from its own handle; empty when the
// handle is not set up.
std::u16string ThisModulePath();

}  // namespace zem::server
