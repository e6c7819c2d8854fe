/*
 * Builds the module's registry rows as trees in memory and touches no registry: RegisterModule,
 * UnregisterModule and UpdateClassRegistry pass the result to the atl functions that apply or
 * remove it.
 */
#include "class_registration.h"

namespace zem::server {

using atl::GuidText;
using atl::Removal;
using atl::RegistryKey;

std::vector<RegistryKey> ApplicationScript() {
    const OleString appId = GuidText(kAppId);
    // The AppID root holds other applications' entries too, so it is marked never to be removed;
    // only the two keys below it belong to this module.
    RegistryKey root{OLESTR("AppID"), Removal::Never, {}, {}};
    root.children.push_back({appId, Removal::IfEmpty, {{OLESTR(""), kProjectName}}, {}});
    root.children.push_back({kModuleAppIdKey, Removal::IfEmpty, {{OLESTR("AppID"), appId}}, {}});
    return {root};
}

std::vector<RegistryKey> ClassScript(REFCLSID clsid, const OleString& progId,
                                     const OleString& versionIndependentProgId,
                                     const OleString& description, const OleString& modulePath,
                                     REFGUID libid) {
    atl::ClassRegistration entry;
    entry.clsid = clsid;
    entry.progId = progId;
    entry.versionIndependentProgId = versionIndependentProgId;
    entry.description = description;
    entry.libid = libid;
    entry.appId = kAppId;
    entry.programmable = true;
    return atl::ClassScript(entry, modulePath);
}

}  // namespace zem::server
