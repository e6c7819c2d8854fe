// Shared pieces of the type library tests: a private registry per test, the
// products' paths, and calls through IDispatch written as a host writes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "atl/atl.h"

namespace zem::typelib_test {

using atl::Bstr;
using atl::ComPtr;
using atl::Variant;

// Gives the tests their file paths, a clean registry and a short way to make late-bound calls.
// Paths are built from environment variables, and the fixture redirects the registry through
// another one before it starts COM. RegistryRows flattens a registry branch into a sorted set of
// strings that can be compared whole. The small VARIANT makers hand out values that own their
// contents; Call takes them over, passes them to Invoke and clears them. Widening turns one char
// into one UTF-16 unit, so it fits plain ASCII text only.
inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

inline std::string BinFolder() {
    const char* bin = std::getenv("ZEMWMA_BIN");
    return bin ? bin : "";
}
inline std::string ModulePath() { return BinFolder() + "/ZemAudioFileWMA3.so"; }

// Each test gets a registry file of its own, beside the one CTest gave the program.
class PrivateRegistry : public ::testing::Test {
protected:
    // The variable is switched before COM starts, so the test's COM work begins with its own file.
    // The old value is kept for TearDown.
    void SetUp() override {
        const char* base = std::getenv("ZEM_REGISTRY_FILE");
        previous_ = base ? base : "";
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        // Names of parameterized tests contain slashes, which would read as folders:
        // "Table/Suite.Case/0" becomes "Table_Suite.Case_0".
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = (previous_.empty() ? std::string("/tmp/typelib_tests.reg") : previous_) + "." + name;
        // A run that was cut off may have left its file behind, and its rows would show up in this
        // test.
        std::remove(path_.c_str());
        setenv("ZEM_REGISTRY_FILE", path_.c_str(), 1);
        // S_FALSE would mean that COM is already initialised on this thread, for instance by a
        // test that did not shut it down.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    void TearDown() override {
        // Unused modules are let go while COM is still running, and the registry file is removed
        // only after both steps.
        CoFreeUnusedLibraries();
        CoUninitialize();
        std::remove(path_.c_str());
        setenv("ZEM_REGISTRY_FILE", previous_.c_str(), 1);
    }

private:
    std::string path_;
    std::string previous_;
};

// Every key ("[path]") and value ("path|name=data") under HKEY_CLASSES_ROOT.
inline void CollectRows(const std::u16string& path, std::set<std::string>& rows) {
    HKEY key = nullptr;
    // An empty path opens the root itself. A key that cannot be opened adds no rows, so a branch
    // that is gone gives an empty set.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    auto narrow = [](std::u16string_view text) { return Bstr(text).ToUtf8(); };
    if (!path.empty()) rows.insert("[" + narrow(path) + "]");
    for (DWORD i = 0;; ++i) {
        OLECHAR name[256];
        // Both lengths go in as room and come back as the length used, so they must be set again
        // on each pass.
        DWORD nameLength = 256, type = 0;
        BYTE data[2048];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        // The size counts bytes and includes the terminator: "abc" takes 8 bytes, and 8 / 2 - 1
        // leaves 3 characters. Data of any type is read as text.
        const std::u16string_view text(reinterpret_cast<const OLECHAR*>(data), size / 2 ? size / 2 - 1 : 0);
        rows.insert(narrow(path) + "|" + (nameLength ? narrow({name, nameLength}) : std::string("@")) + "=" +
                    narrow(text));
    }
    // The subkeys are gathered and the key closed before the recursion, so one key is open at a
    // time however deep the tree goes.
    std::vector<std::u16string> subkeys;
    for (DWORD i = 0;; ++i) {
        OLECHAR name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(name, length);
    }
    RegCloseKey(key);
    for (const auto& sub : subkeys) CollectRows(path.empty() ? sub : path + u"\\" + sub, rows);
}

inline std::set<std::string> RegistryRows(const std::u16string& under = u"") {
    std::set<std::string> rows;
    CollectRows(under, rows);
    return rows;
}

// A failed lookup marks the test as failed but does not stop it.
inline DISPID IdOf(IDispatch* object, const char16_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << Bstr(name).ToUtf8();
    return id;
}

// A late-bound call with `args` in declaration order, as a host makes it.
struct CallResult {
    // The starting values are ones a finished call would hardly leave: a failure code, and an
    // argument index far beyond any real one.
    HRESULT hr = E_FAIL;
    Variant value;
    UINT argErr = ~0u;
    EXCEPINFO excep{};
    // Invoke passes ownership of these strings to its caller. They have one owner, which is why
    // Call fills a result by reference.
    ~CallResult() {
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
    }
};

inline void Call(IDispatch* object, DISPID id, WORD flags, std::vector<VARIANT> args, CallResult& out,
                 std::vector<DISPID> named = {}) {
    // Invoke expects the last argument first, so (1, "a", 2.0) is sent as 2.0, "a", 1. Named
    // identifiers are matched from the front of that reversed list, so named[0] belongs to the
    // last entry of `args`.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), named.empty() ? nullptr : named.data(),
                      static_cast<UINT>(reversed.size()), static_cast<UINT>(named.size())};
    out.hr = object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, out.value.put(), &out.excep,
                            &out.argErr);
    for (VARIANT& arg : reversed) VariantClear(&arg);  // by-reference arguments leave their targets alone
}

// Detach gives up ownership, so the plain VARIANT must reach Call or be cleared by whoever asked
// for it.
inline VARIANT I4(LONG v) { return Variant::MakeI4(v).Detach(); }
inline VARIANT I8(LONGLONG v) { return Variant::MakeI8(v).Detach(); }
inline VARIANT R8(double v) { return Variant::MakeR8(v).Detach(); }
inline VARIANT Text(const char* v) { return Variant::MakeBstr(std::string_view(v)).Detach(); }
inline VARIANT Boolean(bool v) { return Variant::MakeBool(v).Detach(); }
// The Automation convention for an optional argument that was left out.
inline VARIANT Missing() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}
// Only the address is stored, so the target must outlive the call.
inline VARIANT ByRef(VARIANT* target) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = target;
    return v;
}

inline std::string TextOf(const VARIANT& v) {
    VARIANT text;
    VariantInit(&text);
    // A value with no text form gives its type number instead, such as "<9>" for an object that
    // cannot be converted.
    if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return "<" + std::to_string(v.vt) + ">";
    std::string out = Bstr::CopyOf(text.bstrVal).ToUtf8();
    VariantClear(&text);
    return out;
}

}  // namespace zem::typelib_test
