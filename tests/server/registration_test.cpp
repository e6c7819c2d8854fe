/*
 * Registers and unregisters the module against a private registry file and compares the result,
 * row by row or byte by byte, with what should be there. Expected rows come from the shared table,
 * narrowed to the classes the module serves; actual rows come from RegistryRows(), with the type
 * library's trees left out where they are not the subject. SetValue() plants foreign or stale
 * entries before or between the calls, to show what is kept and what goes. The last test lets two
 * helper processes write to the same file at once.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string_view>

#include "ZemAudioFileWMA3.h"
#include "atl/registry_script.h"
#include "module_host.h"
#include "registration_table.h"
#include "registry_rows.h"

namespace {

using zem::atl::ComPtr;
using zem::test::ModuleHost;
using zem::test::RegistryRows;
using Rows = std::set<std::string>;

// Everything the application script and the class scripts of the classes the
// module serves write (AudioInfo always; the others as they join the module).
class Registration : public ModuleHost {
protected:
    // Asks the module for the class object of each class in the table and adds rows for those it
    // hands out. The module must be loaded, but need not be registered, since the entry point is
    // called directly.
    Rows RegisteredRows() {
        Rows rows = AppIdRows();
        // The two root keys belong to no single class or application, so they are added by hand.
        rows.insert({"[AppID]", "[CLSID]"});
        for (const ClassRows& c : kClasses) {
            ComPtr<IClassFactory> factory;
            const HRESULT hr = GetClassObject(c.clsid, IID_IClassFactory, factory.put_void());
            // Any other result is a failure in its own right and not a class that is merely
            // absent.
            EXPECT_TRUE(hr == S_OK || hr == CLASS_E_CLASSNOTAVAILABLE) << c.description;
            if (hr == S_OK) AddClassRows(c, ModulePath(), rows);
        }
        return rows;
    }
};

// The registry without the TypeLib and Interface trees, which the type library's
// registration writes by its own rules (its own tests check them).
Rows ScriptRows() {
    Rows rows;
    for (const std::string& row : RegistryRows()) {
        // Key rows begin with a bracket and value rows do not. Dropping it lets one prefix test
        // catch both "[TypeLib\..." and "TypeLib\...|@=...". A row must not be empty, as front()
        // needs a character.
        const std::string_view bare = std::string_view(row).substr(row.front() == '[' ? 1 : 0);
        if (bare.starts_with("TypeLib") || bare.starts_with("Interface")) continue;
        rows.insert(row);
    }
    return rows;
}

// Creates the key along with any parents that are missing. An empty name sets the key's default
// value.
void SetValue(const std::string& key, const std::string& name, const std::string& data) {
    HKEY handle = nullptr;
    const std::u16string wideKey = zem::test::Wide(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, wideKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    const std::u16string wideName = zem::test::Wide(name);
    const std::u16string wideData = zem::test::Wide(data);
    // The size is in bytes and includes the closing zero: "old" gives (3 + 1) * 2 = 8.
    EXPECT_EQ(RegSetValueExW(handle, name.empty() ? nullptr : wideName.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(wideData.c_str()),
                             static_cast<DWORD>((wideData.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

TEST_F(Registration, WritesExactlyTheRowsOfEveryClassServed) {
    ASSERT_EQ(Register(), S_OK);
    const Rows rows = ScriptRows();
    // RegisteredRows() leaves out a class the module does not serve, so comparing the sets would
    // also pass with AudioInfo missing from both. This line rules that out.
    EXPECT_TRUE(rows.count("[ZemAudioFileWMA3.AudioInfo.1]"));
    EXPECT_EQ(rows, RegisteredRows());
}

TEST_F(ModuleHost, RegisteringTwiceGivesTheSameFileByteForByte) {
    ASSERT_EQ(Register(), S_OK);
    const std::string once = registry_.Bytes();
    // Without this check, two registrations that wrote nothing would count as equal.
    ASSERT_FALSE(once.empty());
    ASSERT_EQ(Register(), S_OK);
    EXPECT_EQ(registry_.Bytes(), once);
}

TEST_F(ModuleHost, AScriptThatFailsHalfwayLeavesTheRegistryAsItWas) {
    ASSERT_EQ(Register(), S_OK);
    const std::string registered = registry_.Bytes();
    // The first key is valid and could be written; the second fails on its 300-character name, as
    // a key name may have at most 255. The bytes must then show no trace of ZemTest.Written.
    const std::vector<zem::atl::RegistryKey> script = {
        {u"ZemTest.Written", zem::atl::Removal::IfEmpty, {{u"", u"first"}}, {}},
        {std::u16string(300, u'k'), zem::atl::Removal::IfEmpty, {}, {}},  // longer than a key name may be
    };
    EXPECT_EQ(zem::atl::RegisterScript(script), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(registry_.Bytes(), registered);
}

TEST_F(Registration, RewritesTheClassKeyWhole) {
    // What an older registration may have left inside the class key goes; the rest is kept.
    SetValue("CLSID\\" + kAudioInfoClsid + "\\Programmable\\Stale", "", "old");
    SetValue("CLSID\\" + kAudioInfoClsid + "\\LocalServer32", "", "/old/server");
    SetValue("ZemAudioFileWMA3.AudioInfo", "Foreign", "kept");
    ASSERT_EQ(Register(), S_OK);
    // The expected rows include neither Stale nor LocalServer32, so the comparison fails if either
    // survives. The foreign value sits in the ProgID key, outside the class key, and is the only
    // addition.
    Rows expected = RegisteredRows();
    expected.insert("ZemAudioFileWMA3.AudioInfo|Foreign=kept");
    EXPECT_EQ(ScriptRows(), expected);
}

TEST_F(Registration, RegistersTheCarriedTypeLibraryAndUnregistersIt) {
    ASSERT_EQ(Register(), S_OK);
    const std::string version = "TypeLib\\" + kLibId + "\\1.0";
    Rows rows = RegistryRows();
    // The library is carried inside the module, so the path registered for it is the module's own.
    const std::string loadedFrom = version + "\\0\\win32|@=" + ModulePath();
    EXPECT_TRUE(rows.count(loadedFrom)) << loadedFrom;
    EXPECT_TRUE(rows.count(version + "\\HELPDIR|@=")) << "help folder";
    for (const auto& itf : ZemAudioFileWMA3Lib::interfaces) {
        // Only the dual interfaces are checked for a TypeLib row.
        if (!itf.dual) continue;
        // A GUID in braces takes 38 characters and a closing zero, 39 in all, so 40 is enough.
        OLECHAR text[40] = {};
        StringFromGUID2(*itf.iid, text, 40);
        const std::string row = "Interface\\" + zem::test::Narrow(text) + "\\TypeLib|@=" + kLibId;
        EXPECT_TRUE(rows.count(row)) << row;
    }

    ASSERT_EQ(Unregister(), S_OK);
    // Searching every row for the library's identifier finds its own tree as well as any interface
    // key that still points to it.
    for (const std::string& row : RegistryRows()) {
        EXPECT_EQ(row.find(kLibId), std::string::npos) << "left behind: " << row;
    }
}

struct UnregisterCase {
    const char* what;
    // Held as a function because the table is built before any test runs, when no private registry
    // exists yet.
    std::function<void()> addForeign;  // run after registration, before unregistration
    Rows survivors;                    // what is left besides HKEY_CLASSES_ROOT\AppID and \CLSID
};

// Has to stand before the table: objects in one file are initialized in order, and the rows below
// build their texts from it.
const std::string kOtherClsid = "{0BADF00D-0000-4000-8000-000000000001}";

// The rows show two kinds of removal. ProgID and AppID keys stay if something foreign is in them,
// but lose the module's own values; the class key goes together with foreign content, so its row
// has no survivors.
const UnregisterCase kUnregisterCases[] = {
    {"nothing foreign", [] {}, {}},
    {"another class under CLSID", [] { SetValue("CLSID\\" + kOtherClsid, "", "Other Class"); },
     {"[CLSID\\" + kOtherClsid + "]", "CLSID\\" + kOtherClsid + "|@=Other Class"}},
    {"another application under AppID", [] { SetValue("AppID\\Other.DLL", "AppID", kOtherClsid); },
     {"[AppID\\Other.DLL]", "AppID\\Other.DLL|AppID=" + kOtherClsid}},
    {"a foreign value in the ProgID key keeps that key alone",
     [] { SetValue("ZemAudioFileWMA3.AudioInfo", "Foreign", "x"); },
     {"[ZemAudioFileWMA3.AudioInfo]", "ZemAudioFileWMA3.AudioInfo|Foreign=x"}},
    {"a foreign subkey of the AppID entry keeps that entry",
     [] { SetValue("AppID\\" + kAppId + "\\Extra", "", "x"); },
     {"[AppID\\" + kAppId + "]", "[AppID\\" + kAppId + "\\Extra]", "AppID\\" + kAppId + "\\Extra|@=x"}},
    {"the class key goes with everything below it",
     [] {
         SetValue("CLSID\\" + kAudioInfoClsid + "\\Extra", "", "x");
         SetValue("CLSID\\" + kAudioInfoClsid, "Foreign", "x");
     },
     {}},
};

// ModuleHost is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Unregistration : public ModuleHost, public ::testing::WithParamInterface<UnregisterCase> {};

TEST_P(Unregistration, RemovesWhatTheRowsMarkAndKeepsTheRoots) {
    ASSERT_EQ(Register(), S_OK);
    GetParam().addForeign();
    ASSERT_EQ(Unregister(), S_OK);
    Rows expected = GetParam().survivors;
    // Both root keys remain in every case, even when nothing is left below them.
    expected.insert("[AppID]");
    expected.insert("[CLSID]");
    EXPECT_EQ(ScriptRows(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Unregistration, ::testing::ValuesIn(kUnregisterCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST_F(ModuleHost, UnregisteringWhatIsNotThereSucceeds) {
    EXPECT_EQ(Unregister(), S_OK);
    // The set is empty, without even the root keys, so unregistering must not create them.
    EXPECT_EQ(ScriptRows(), (Rows{}));
}

TEST_F(ModuleHost, ThreadLocaleIsRestoredAfterEveryRegistrationCall) {
    const LCID german = 0x0407;
    const struct {
        const char* what;
        bool damaged;
        bool registering;
        bool succeeds;
    } cases[] = {
        {"register", false, true, true},
        {"unregister", false, false, true},
        {"register over a damaged file", true, true, false},
        {"unregister over a damaged file", true, false, false},
    };
    // The locale is set again for each case, so a call that failed to restore it cannot affect the
    // next one. Failing calls are included because an early return could skip the restoring.
    for (const auto& c : cases) {
        if (c.damaged) {
            std::ofstream(registry_.Path(), std::ios::binary | std::ios::trunc) << "not a registry file\n";
        } else {
            // The undamaged cases start with no file at all, so unregistering here also runs on an
            // empty registry.
            std::remove(registry_.Path().c_str());
        }
        const std::string before = registry_.Bytes();
        ASSERT_TRUE(SetThreadLocale(german));
        const HRESULT hr = c.registering ? Register() : Unregister();
        EXPECT_EQ(SUCCEEDED(hr), c.succeeds) << c.what << " 0x" << std::hex << hr;
        EXPECT_EQ(GetThreadLocale(), german) << c.what;
        // A damaged file is reported, never replaced.
        if (c.damaged) {
            EXPECT_EQ(registry_.Bytes(), before) << c.what;
        }
    }
}

// Runs the helper that registers `count` made-up classes of its own, numbered by `writer`.
pid_t StartWriter(int writer, int count) {
    // The child finds the registry through the environment variable that PrivateRegistry set. It
    // ends with 127 if the helper cannot be started; the parent gets the child's id, or -1 if fork
    // failed, and must wait for it.
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string w = std::to_string(writer), n = std::to_string(count);
        execl(ZEM_REGISTRY_WRITER, ZEM_REGISTRY_WRITER, w.c_str(), n.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST_F(ModuleHost, TwoProcessesRegisteringAtOnceLoseNothing) {
    constexpr int kClassesPerWriter = 15;
    const pid_t first = StartWriter(1, kClassesPerWriter);
    // Started before the first writer is waited for, so that the two can overlap.
    const pid_t second = StartWriter(2, kClassesPerWriter);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    for (pid_t pid : {first, second}) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit status is only meaningful after a normal exit, so that is checked first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Every class of both writers is there with its whole key.
    const Rows rows = RegistryRows();
    int found = 0;
    for (int writer : {1, 2}) {
        for (int i = 0; i < kClassesPerWriter; ++i) {
            // Class 14 of writer 2, for example, is ZemTest.Writer2Class14.1. These names must
            // match the ones the helper makes.
            const std::string progId = "ZemTest.Writer" + std::to_string(writer) + "Class" + std::to_string(i) + ".1";
            if (rows.count("[" + progId + "\\CLSID]")) {
                ++found;
            } else {
                // Each lost class is reported by name without stopping, so one run shows
                // everything that is missing.
                ADD_FAILURE() << "lost " << progId;
            }
        }
    }
    EXPECT_EQ(found, 2 * kClassesPerWriter);
}

}  // namespace
