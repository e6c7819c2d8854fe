#include "class_registration.h"

namespace zem::server {

std::u16string GuidText(REFGUID guid) {
    OLECHAR text[40] = {};
    int length = StringFromGUID2(guid, text, 40);
    return length > 0 ? std::u16string(text, static_cast<size_t>(length - 1)) : std::u16string();
}

std::vector<RegistryKey> ApplicationScript() {
    const std::u16string appId = GuidText(kAppId);
    RegistryKey root{u"AppID", Removal::Never, {}, {}};
    root.children.push_back({appId, Removal::IfEmpty, {{u"", kProjectName}}, {}});
    root.children.push_back({kModuleAppIdKey, Removal::IfEmpty, {{u"AppID", appId}}, {}});
    return {root};
}

std::vector<RegistryKey> ClassScript(const ClassRegistration& entry, const std::u16string& modulePath,
                                     REFGUID libid) {
    const std::u16string clsid = GuidText(entry.clsid);
    const std::u16string& p1 = entry.progId;
    const std::u16string& p0 = entry.versionIndependentProgId;
    const std::u16string& n = entry.description;

    RegistryKey versioned{p1, Removal::IfEmpty, {{u"", n}}, {{u"CLSID", Removal::IfEmpty, {{u"", clsid}}, {}}}};
    RegistryKey independent{p0, Removal::IfEmpty, {{u"", n}},
                            {{u"CLSID", Removal::IfEmpty, {{u"", clsid}}, {}},
                             {u"CurVer", Removal::IfEmpty, {{u"", p1}}, {}}}};

    RegistryKey classKey{clsid, Removal::WholeTree, {{u"", n}, {u"AppID", GuidText(kAppId)}}, {}};
    classKey.children.push_back({u"ProgID", Removal::IfEmpty, {{u"", p1}}, {}});
    classKey.children.push_back({u"VersionIndependentProgID", Removal::IfEmpty, {{u"", p0}}, {}});
    classKey.children.push_back({u"Programmable", Removal::WholeTree, {}, {}});
    classKey.children.push_back(
        {u"InprocServer32", Removal::IfEmpty, {{u"", modulePath}, {u"ThreadingModel", u"Apartment"}}, {}});
    classKey.children.push_back({u"TypeLib", Removal::IfEmpty, {{u"", GuidText(libid)}}, {}});
    RegistryKey classes{u"CLSID", Removal::Never, {}, {classKey}};

    return {versioned, independent, classes};
}

}  // namespace zem::server
