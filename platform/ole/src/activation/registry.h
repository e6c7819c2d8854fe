// Reading the class registrations that activation follows.
#pragma once

#include <string>

#include "ole/types.h"
#include "registry/tree.h"

namespace zem::ole::activation {

// The default value of HKEY_CLASSES_ROOT\<path> as text. REGDB_E_KEYMISSING when the
// key or its value is missing or is not text, REGDB_E_READREGDB when the registry cannot be read.
HRESULT ReadDefaultText(const reg::Path& path, std::u16string& text);

}  // namespace zem::ole::activation
