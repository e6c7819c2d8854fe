/*
 * Builds the application and class registry rows as plain data, which callers then apply or
 * remove, so one description serves both registration and unregistration.
 */
#include "class_registration.h"

namespace zem::server {

using atl::GuidText;
using atl::Removal;
using atl::RegistryKey;

std::vector<RegistryKey> ApplicationScript() {
    const std::u16string appId = GuidText(kAppId);
    // Other applications share this root, so it is marked to survive unregistration, while the
    // module's two keys below go once they are empty.
    RegistryKey root{u"AppID", Removal::Never, {}, {}};
    root.children.push_back({appId, Removal::IfEmpty, {{u"", kProjectName}}, {}});
    root.children.push_back({kModuleAppIdKey, Removal::IfEmpty, {{u"AppID", appId}}, {}});
    return {root};
}

std::vector<RegistryKey> ClassScript(REFCLSID clsid, const std::u16string& progId,
                                     const std::u16string& versionIndependentProgId,
                                     const std::u16string& description, const std::u16string& modulePath,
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
