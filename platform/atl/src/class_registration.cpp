/*
 * Describes the registry rows of one COM class as data, without touching the registry. ClassScript
 * combines a ClassRegistration with a module path into three root keys, turning identifiers into
 * text through GuidText, while ModulePathOf finds a module's path from an address inside it. Both
 * helpers report failure as an empty string.
 */
#include "atl/class_registration.h"

#include "ole/api.h"

namespace zem::atl {

// StringFromGUID2 counts the terminator: a braced GUID returns 39, so 38 characters are kept.
std::u16string GuidText(REFGUID guid) {
    OLECHAR text[40] = {};
    const int length = StringFromGUID2(guid, text, 40);
    return length > 0 ? std::u16string(text, static_cast<size_t>(length - 1)) : std::u16string();
}

std::u16string ModulePathOf(const void* addressInModule) {
    HMODULE module = ZemModuleFromAddress(addressInModule);
    if (!module) return {};
    // Paths longer than the first guess are rare but legal; grow until the name fits.
    std::u16string path(512, u'\0');
    for (;;) {
        const DWORD capacity = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleFileNameW(module, path.data(), capacity);
        if (length == 0) return {};
        // A truncated name reports a length equal to the capacity, so only a smaller length proves
        // the path complete.
        if (length < capacity) {
            path.resize(length);
            return path;
        }
        // Doubling from 512 reaches 32768 after six steps; a name that does not fit there gives
        // up.
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::vector<RegistryKey> ClassScript(const ClassRegistration& entry, const std::u16string& modulePath) {
    const std::u16string clsid = GuidText(entry.clsid);
    const std::u16string& p1 = entry.progId;
    const std::u16string& p0 = entry.versionIndependentProgId;
    const std::u16string& n = entry.description;

    RegistryKey versioned{p1, Removal::IfEmpty, {{u"", n}}, {{u"CLSID", Removal::IfEmpty, {{u"", clsid}}, {}}}};
    RegistryKey independent{p0, Removal::IfEmpty, {{u"", n}},
                            {{u"CLSID", Removal::IfEmpty, {{u"", clsid}}, {}},
                             {u"CurVer", Removal::IfEmpty, {{u"", p1}}, {}}}};

    // WholeTree here overrides the children's own rules at unregistration, since the tree goes in
    // one call.
    RegistryKey classKey{clsid, Removal::WholeTree, {{u"", n}}, {}};
    if (entry.appId) classKey.values.push_back({u"AppID", GuidText(*entry.appId)});
    classKey.children.push_back({u"ProgID", Removal::IfEmpty, {{u"", p1}}, {}});
    classKey.children.push_back({u"VersionIndependentProgID", Removal::IfEmpty, {{u"", p0}}, {}});
    if (entry.programmable) classKey.children.push_back({u"Programmable", Removal::WholeTree, {}, {}});
    classKey.children.push_back(
        {u"InprocServer32", Removal::IfEmpty, {{u"", modulePath}, {u"ThreadingModel", entry.threadingModel}}, {}});
    classKey.children.push_back({u"TypeLib", Removal::IfEmpty, {{u"", GuidText(entry.libid)}}, {}});
    // Other classes live under this key too, so it must outlast this one.
    RegistryKey classes{u"CLSID", Removal::Never, {}, {classKey}};

    return {versioned, independent, classes};
}

}  // namespace zem::atl
