#include "module_registration.h"

#include "atl/module.h"
#include "atl/hresult_propagation.h"
#include "class_registration.h"
#include "atl/registry_script.h"
#include "atl/type_library_registration.h"

namespace zem::server {

namespace {

OleString ThisModulePath() { return atl::ModulePathOf(reinterpret_cast<const void*>(&RegisterModule)); }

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
        const OleString modulePath = ThisModulePath();
        if (modulePath.empty()) return E_UNEXPECTED;
        // Every row of the module reaches the registry file in one write, or none does.
        atl::RegistryChanges changes;
        RETURN_IF_FAILED(changes.Status());
        RETURN_IF_FAILED(atl::RegisterScript(ApplicationScript()));
        RETURN_IF_FAILED(atl::ThisModule().UpdateClassRegistry(true));
        RETURN_IF_FAILED(atl::RegisterModuleTypeLibrary(modulePath));
        return changes.Commit();
    }
    ZEM_CATCH_RETURN()
}

HRESULT UnregisterModule() {
    if (!atl::ThisModule().IsInitialized()) return E_UNEXPECTED;
    SystemLocaleScope locale;
    try {
        atl::RegistryChanges changes;
        RETURN_IF_FAILED(changes.Status());
        RETURN_IF_FAILED(atl::ThisModule().UpdateClassRegistry(false));
        RETURN_IF_FAILED(atl::UnregisterModuleTypeLibrary(ThisModulePath()));
        // The AppID keys are shared with the other bitness's registration, while it has one.
        bool otherBitness = false;
        for (size_t i = 0; i < atl::ThisModule().ClassCount(); ++i)
            otherBitness = otherBitness || ZemClassRegisteredForOtherBitness(atl::ThisModule().Entry(i).clsid);
        if (!otherBitness) RETURN_IF_FAILED(atl::UnregisterScript(ApplicationScript()));
        return changes.Commit();
    }
    ZEM_CATCH_RETURN()
}

}  // namespace zem::server
