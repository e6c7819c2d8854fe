// A GUID in the field form the media runtime uses (Data1..Data4), with the
// registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" that profiles carry.
#pragma once

#include "zem/base/guid.h"

namespace zem::profile {

using Guid = base::Guid;

}  // namespace zem::profile
