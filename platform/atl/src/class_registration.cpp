#include "atl/class_registration.h"

#include "ole/api.h"

namespace zem::atl {

OleString GuidText(REFGUID guid) {
    OLECHAR text[40] = {};
    const int length = StringFromGUID2(guid, text, 40);
    return length > 0 ? OleString(text, static_cast<size_t>(length - 1)) : OleString();
}

OleString ModulePathOf(const void* addressInModule) {
    HMODULE module = ZemModuleFromAddress(addressInModule);
    if (!module) return {};
    // Paths longer than the first guess are rare but legal; grow until the name fits.
    OleString path(512, OLESTR('\0'));
    for (;;) {
        const DWORD capacity = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameW(module, path.data(), capacity);
        if (length == 0) return {};
        if (length < capacity) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::vector<RegistryKey> UnregistrationScript(REFCLSID clsid, std::vector<RegistryKey> script) {
    if (!ZemClassRegisteredForOtherBitness(clsid)) return script;
    std::vector<RegistryKey> own;
    for (RegistryKey& root : script)
        if (root.name == OLESTR("CLSID")) own.push_back(std::move(root));
    return own;
}

std::vector<RegistryKey> ClassScript(const ClassRegistration& entry, const OleString& modulePath) {
    const OleString clsid = GuidText(entry.clsid);
    const OleString& p1 = entry.progId;
    const OleString& p0 = entry.versionIndependentProgId;
    const OleString& n = entry.description;

    RegistryKey versioned{
        p1, Removal::IfEmpty, {{OLESTR(""), n}}, {{OLESTR("CLSID"), Removal::IfEmpty, {{OLESTR(""), clsid}}, {}}}};
    RegistryKey independent{p0, Removal::IfEmpty, {{OLESTR(""), n}},
                            {{OLESTR("CLSID"), Removal::IfEmpty, {{OLESTR(""), clsid}}, {}},
                             {OLESTR("CurVer"), Removal::IfEmpty, {{OLESTR(""), p1}}, {}}}};

    RegistryKey classKey{clsid, Removal::WholeTree, {{OLESTR(""), n}}, {}};
    if (entry.appId) classKey.values.push_back({OLESTR("AppID"), GuidText(*entry.appId)});
    classKey.children.push_back({OLESTR("ProgID"), Removal::IfEmpty, {{OLESTR(""), p1}}, {}});
    classKey.children.push_back({OLESTR("VersionIndependentProgID"), Removal::IfEmpty, {{OLESTR(""), p0}}, {}});
    if (entry.programmable) classKey.children.push_back({OLESTR("Programmable"), Removal::WholeTree, {}, {}});
    classKey.children.push_back(
        {OLESTR("InprocServer32"),
         Removal::IfEmpty,
         {{OLESTR(""), modulePath}, {OLESTR("ThreadingModel"), entry.threadingModel}},
         {}});
    classKey.children.push_back({OLESTR("TypeLib"), Removal::IfEmpty, {{OLESTR(""), GuidText(entry.libid)}}, {}});
    RegistryKey classes{OLESTR("CLSID"), Removal::Never, {}, {classKey}};

    return {versioned, independent, classes};
}

}  // namespace zem::atl
