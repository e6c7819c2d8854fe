// Where registered type libraries are recorded: TypeLib\{LIBID}\<major>.<minor>
// \<lcid>\win32 under HKEY_CLASSES_ROOT, and Interface\{IID} for the
// interfaces that the automation marshaller serves.
#pragma once

#include <string>

#include "ole/api.h"

namespace zem::ole::typelib {

// The path registered for the library: same major version, the highest minor
// at least `minor`, the locale itself, else its language, else neutral.
HRESULT FindRegisteredPath(REFGUID libid, WORD major, WORD minor, LCID lcid, std::u16string& path);

}  // namespace zem::ole::typelib
