#include "type_library_registration.h"

namespace zem::server {

// ---- TYPE LIBRARY HOOK ------------------------------------------------------
// The platform library offers no LoadTypeLib / RegisterTypeLib yet, so these two
// steps write nothing for now. Once it does, RegisterModuleTypeLibrary loads the
// library from the module (its carried TYPELIB 1, else the ".tlb" file beside the
// module) and registers it with the path it was loaded from and an empty help
// folder; UnregisterModuleTypeLibrary unregisters it by the identifier, version,
// locale and system kind of the library loaded from the module. Both run in the
// order DllRegisterServer / DllUnregisterServer already give them.
HRESULT RegisterModuleTypeLibrary(const std::u16string& /*modulePath*/) { return S_OK; }

HRESULT UnregisterModuleTypeLibrary(const std::u16string& /*modulePath*/) { return S_OK; }
// ---- END OF TYPE LIBRARY HOOK -----------------------------------------------

}  // namespace zem::server
