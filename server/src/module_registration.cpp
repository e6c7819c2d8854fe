#include "module_registration.h"

#include "atl/module.h"
#include "atl/result.h"
#include "class_registration.h"
#include "module_path.h"
#include "type_library_registration.h"

namespace zem::server {

namespace {

// Registration runs under the system default locale, whatever the calling
// thread had, and gives the thread its own back on every way out.
class SystemLocaleScope {
public:
    SystemLocaleScope() : saved_(GetThreadLocale()) { SetThreadLocale(GetSystemDefaultLCID()); }
    SystemLocaleScope(const SystemLocaleScope&) = delete;
    SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;
    ~SystemLocaleScope() { SetThreadLocale(saved_); }

private:
    LCID saved_;
};

}  // namespace

HRESULT RegisterModule() {
    if (!atl::ThisModule().IsInitialized()) return E_UNEXPECTED;
    SystemLocaleScope locale;
    try {
        const std::u16string modulePath = ThisModulePath();
        if (modulePath.empty()) return E_UNEXPECTED;
        RETURN_IF_FAILED(RegisterScript(ApplicationScript()));
        RETURN_IF_FAILED(atl::ThisModule().UpdateClassRegistry(true));
        return RegisterModuleTypeLibrary(modulePath);
    }
    ZEM_CATCH_RETURN()
}

HRESULT UnregisterModule() {
    if (!atl::ThisModule().IsInitialized()) return E_UNEXPECTED;
    SystemLocaleScope locale;
    try {
        RETURN_IF_FAILED(atl::ThisModule().UpdateClassRegistry(false));
        RETURN_IF_FAILED(UnregisterModuleTypeLibrary(ThisModulePath()));
        return UnregisterScript(ApplicationScript());
    }
    ZEM_CATCH_RETURN()
}

}  // namespace zem::server
