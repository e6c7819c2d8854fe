// RegisterTypeLib / UnRegisterTypeLib and the lookup of a registered library.
#include <cstdio>
#include <optional>
#include <vector>

#include "registry/store.h"
#include "registry/utf.h"
#include "typelib/model.h"
#include "typelib/registry.h"
#include "catch_all.h"
#include "ole/owners.h"

namespace zem::ole::typelib {

namespace {

// Widens each char on its own, so the input has to be plain ASCII.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// Lowercase hex with no prefix and no padding: 10 gives "a", 0x409 gives "409". A 32-bit value
// needs at most eight digits, so the buffer cannot truncate it.
std::u16string Hex(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    return Ascii(buffer);
}

// Both halves are hexadecimal, so version 1.10 becomes the key name "1.a". ParseVersion reads the
// same form back; change the two together.
std::u16string VersionText(WORD major, WORD minor) { return Hex(major) + u"." + Hex(minor); }

// The braced form takes 38 characters and a terminator, which fits the 40 given here.
// StringFromGUID2 writes nothing when the buffer is too small.
std::u16string GuidText(REFGUID guid) {
    OLECHAR buffer[40] = {};
    StringFromGUID2(guid, buffer, 40);
    return buffer;
}

// Names the platform subkey below the locale key. SYS_WIN32 and unlisted values share the default.
const char16_t* SyskindName(SYSKIND kind) {
    switch (kind) {
        case SYS_WIN16: return u"win16";
        case SYS_MAC: return u"mac";
        case SYS_WIN64: return u"win64";
        default: return u"win32";
    }
}

// Owns one registry handle and closes it on scope exit; copying is deleted because two owners
// would close the same handle twice. Open and Create store straight into key_ without closing what
// it held, so use a new object for each key.
class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    LSTATUS Open(const std::u16string& path) {
        return RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key_);
    }
    LSTATUS Create(const std::u16string& path) {
        return RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                               nullptr, &key_, nullptr);
    }
    HKEY get() const noexcept { return key_; }

private:
    HKEY key_ = nullptr;
};

// Asks for the size first, then reads into a buffer of that size. A null valueName means the key's
// default value. A missing key, a missing value and a value that is not REG_SZ all give nullopt,
// while a stored empty string gives an empty text.
std::optional<std::u16string> ReadString(const std::u16string& path, const char16_t* valueName = nullptr) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), valueName, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The size is in bytes and the buffer in characters, with one spare; "1.0" reports 8 bytes and
    // gets 8 / 2 + 1 = 5 characters.
    std::u16string text(size / sizeof(OLECHAR) + 1, u'\0');
    size = static_cast<DWORD>(text.size() * sizeof(OLECHAR));
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), valueName, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // Drops the terminator and the spare character, which would otherwise count in comparisons and
    // in paths built from the text.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Creates the key and any missing parents before setting the value, so callers need not build the
// path level by level.
LSTATUS WriteString(const std::u16string& path, const char16_t* valueName, const std::u16string& text) {
    Key key;
    if (LSTATUS status = key.Create(path); status != ERROR_SUCCESS) return status;
    // REG_SZ data is measured in bytes and includes its terminator: "1.0" is written as (3 + 1) *
    // 2 = 8 bytes.
    return RegSetValueExW(key.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(OLECHAR)));
}

// Returns a snapshot of the names, so a caller can delete the keys while looping over it; deleting
// during the enumeration would shift the indexes. A key that cannot be opened gives an empty list.
std::vector<std::u16string> SubKeys(const std::u16string& path) {
    std::vector<std::u16string> names;
    Key key;
    if (key.Open(path) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        OLECHAR name[512];
        // The call replaces length with the name's actual length, so the capacity has to be set
        // again on each pass.
        DWORD length = 512;
        if (RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

// True when the key exists and holds neither subkeys nor values.
bool IsEmpty(const std::u16string& path) {
    Key key;
    if (key.Open(path) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subkeys == 0 && values == 0;
}

// IsEmpty has closed its handle by the time the key is deleted. The result is dropped because this
// is only tidying up: a key that stays does not fail the caller.
void DeleteIfEmpty(const std::u16string& path) {
    if (IsEmpty(path)) RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
}

bool ParseVersion(const std::u16string& text, unsigned& major, unsigned& minor) {
    const std::string ascii = utf::ToUtf8(text);
    char tail = 0;
    // The trailing %c catches leftovers: "1.a" converts two fields and passes, "1.a-x" converts
    // three and is rejected, and "1" converts one and is rejected.
    return std::sscanf(ascii.c_str(), "%x.%x%c", &major, &minor, &tail) == 2;
}

// The interfaces a script host reaches through the automation marshaller.
bool IsMarshalledByAutomation(ITypeInfo* info) {
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return false;
    // Dispatch interfaces always qualify; other interfaces need the dual or the oleautomation
    // flag. Enums, records, coclasses and the rest get no Interface key.
    const bool yes = attr->typekind == TKIND_DISPATCH ||
                     (attr->typekind == TKIND_INTERFACE &&
                      (attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)));
    info->ReleaseTypeAttr(attr);
    return yes;
}

// Writes the Interface\{IID} rows that tie an interface to its library. UnRegisterTypeLib later
// finds them by comparing the TypeLib default value and its Version, so both must be written
// exactly as they are compared there.
HRESULT RegisterInterface(ITypeInfo* info, const std::u16string& libidText, const std::u16string& version) {
    TYPEATTR* attr = nullptr;
    HRESULT hr = info->GetTypeAttr(&attr);
    if (FAILED(hr)) return hr;
    const std::u16string key = u"Interface\\" + GuidText(attr->guid);
    info->ReleaseTypeAttr(attr);
    BSTR name = nullptr;
    hr = info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    const std::u16string nameText = name ? name : u"";
    SysFreeString(name);
    const std::u16string marshaller = GuidText(CLSID_PSOAInterface);
    if (WriteString(key, nullptr, nameText) != ERROR_SUCCESS ||
        WriteString(key + u"\\ProxyStubClsid", nullptr, marshaller) != ERROR_SUCCESS ||
        WriteString(key + u"\\ProxyStubClsid32", nullptr, marshaller) != ERROR_SUCCESS ||
        WriteString(key + u"\\TypeLib", nullptr, libidText) != ERROR_SUCCESS ||
        WriteString(key + u"\\TypeLib", u"Version", version) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    return S_OK;
}

}  // namespace

HRESULT FindRegisteredPath(REFGUID libid, WORD major, WORD minor, LCID lcid, std::u16string& path) {
    const std::u16string libKey = u"TypeLib\\" + GuidText(libid);
    std::optional<std::u16string> best;
    unsigned bestMinor = 0;
    for (const std::u16string& name : SubKeys(libKey)) {
        unsigned ma = 0, mi = 0;
        // The major version must match and the minor may only be newer: a request for 2.1 skips
        // 2.0 and 3.0 but accepts 2.3.
        if (!ParseVersion(name, ma, mi) || ma != major || mi < minor) continue;
        // Minors compare as numbers, so 2.a (ten) beats 2.9. The key name is kept as it was
        // spelled, because it is used to build the path below.
        if (!best || mi > bestMinor) {
            best = name;
            bestMinor = mi;
        }
    }
    if (!best) return TYPE_E_LIBNOTREGISTERED;
    const std::u16string versionKey = libKey + u"\\" + *best;
    // The low ten bits are the primary language: 0x409 becomes 9, so the keys tried are "409", "9"
    // and "0".
    const LCID language = lcid & 0x3FF;
    for (LCID candidate : {lcid, language, LCID{0}}) {
        // Both platforms are tried for one locale before the next, so a win64 entry for the exact
        // locale wins over a win32 entry for the neutral one.
        for (const char16_t* kind : {u"win32", u"win64"}) {
            if (auto found = ReadString(versionKey + u"\\" + Hex(candidate) + u"\\" + kind)) {
                if (found->empty()) continue;
                path = std::move(*found);
                return S_OK;
            }
        }
    }
    return TYPE_E_LIBNOTREGISTERED;
}

}  // namespace zem::ole::typelib

using namespace zem::ole::typelib;

ZEM_OLE_API HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) try {
    if (!lib || !fullPath) return E_INVALIDARG;
    try {
        TLIBATTR* attr = nullptr;
        HRESULT hr = lib->GetLibAttr(&attr);
        if (FAILED(hr)) return hr;
        // Copied so that the library's own structure can be released at once, before any of the
        // returns below.
        const TLIBATTR lib_attr = *attr;
        lib->ReleaseTLibAttr(attr);
        BSTR name = nullptr, doc = nullptr;
        hr = lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        // The documentation string serves as the title when it has text, and the library name
        // otherwise.
        const std::u16string title = doc && *doc ? doc : (name ? name : u"");
        SysFreeString(name);
        SysFreeString(doc);

        const std::u16string libidText = GuidText(lib_attr.guid);
        const std::u16string version = VersionText(lib_attr.wMajorVerNum, lib_attr.wMinorVerNum);
        const std::u16string versionKey = u"TypeLib\\" + libidText + u"\\" + version;
        // The library's rows and its interfaces' reach the file in one write, or none do.
        zem::ole::reg::ChangeScope changes;
        // Each return between here and Commit leaves the change uncommitted, so a failure halfway
        // through the interfaces drops the library's rows as well.
        if (changes.Status() != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
        if (WriteString(versionKey, nullptr, title) != ERROR_SUCCESS ||
            WriteString(versionKey + u"\\" + Hex(lib_attr.lcid) + u"\\" + SyskindName(lib_attr.syskind), nullptr,
                        fullPath) != ERROR_SUCCESS ||
            WriteString(versionKey + u"\\FLAGS", nullptr, Ascii(std::to_string(lib_attr.wLibFlags).c_str())) !=
                ERROR_SUCCESS ||
            WriteString(versionKey + u"\\HELPDIR", nullptr, helpDir ? helpDir : u"") != ERROR_SUCCESS)
            return TYPE_E_REGISTRYACCESS;

        for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
            zem::ole::ComPtr<ITypeInfo> info;
            hr = lib->GetTypeInfo(i, info.put());
            if (FAILED(hr)) return hr;
            // hr is already a success code here, so a type that is skipped passes the check below.
            if (IsMarshalledByAutomation(info.get())) hr = RegisterInterface(info.get(), libidText, version);
            if (FAILED(hr)) return hr;
        }
        return changes.Commit() == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
} ZEM_OLE_CATCH_RETURN()

ZEM_OLE_API HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) try {
    try {
        const std::u16string libidText = GuidText(libid);
        const std::u16string version = VersionText(major, minor);
        zem::ole::reg::ChangeScope changes;
        if (changes.Status() != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;

        // The interfaces are found by what they name, so that they go even when
        // the library file is gone.
        for (const std::u16string& iid : SubKeys(u"Interface")) {
            const std::u16string key = u"Interface\\" + iid;
            const auto owner = ReadString(key + u"\\TypeLib");
            const auto ownerVersion = ReadString(key + u"\\TypeLib", u"Version");
            // The version must match as well as the library, since another version of the same
            // library may own the interface now. GUID text is compared without case.
            if (!owner || !EqualsNoCase(*owner, libidText) || !ownerVersion || *ownerVersion != version) continue;
            if (RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
        }

        const std::u16string libKey = u"TypeLib\\" + libidText;
        const std::u16string versionKey = libKey + u"\\" + version;
        const std::u16string lcidKey = versionKey + u"\\" + Hex(lcid);
        // The result is ignored, so an entry that is already gone does not stop the rest of the
        // cleanup.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (lcidKey + u"\\" + SyskindName(syskind)).c_str());
        DeleteIfEmpty(lcidKey);
        // A locale key survives the step above when it still holds another platform, and then it
        // counts here too. FLAGS and HELPDIR belong to the version as a whole and do not keep it
        // alive.
        bool otherLocales = false;
        for (const std::u16string& sub : SubKeys(versionKey)) {
            if (!EqualsNoCase(sub, u"FLAGS") && !EqualsNoCase(sub, u"HELPDIR")) otherLocales = true;
        }
        // The version key carries the title as its default value, so it would never test as empty
        // and has to go as a tree.
        if (!otherLocales) RegDeleteTreeW(HKEY_CLASSES_ROOT, versionKey.c_str());
        // Runs from the inside out: the library key stays while another version is below it, and
        // TypeLib stays while another library is.
        DeleteIfEmpty(libKey);
        DeleteIfEmpty(u"TypeLib");
        DeleteIfEmpty(u"Interface");
        return changes.Commit() == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
} ZEM_OLE_CATCH_RETURN()
