// The module's registry rows: what DllRegisterServer writes, that hosts find
// the class by them, and that DllUnregisterServer takes exactly them away.
#include <optional>
#include <string>

#include "converter_host.h"

namespace zem::compress::test {
namespace {

// Relative to HKEY_CLASSES_ROOT. It must stay defined above kRows, which builds its keys from it
// during static initialisation in order of definition.
const std::u16string kClassKey = u"CLSID\\{A68E77B9-9924-4038-861E-4D4F98055238}";
constexpr const OLECHAR kProgId[] = u"ZemAudioCompress3.ZemAudioCompress3.1";
constexpr const OLECHAR kIndependentProgId[] = u"ZemAudioCompress3.ZemAudioCompress3";

// Gives nullopt for a missing value, one that is not REG_SZ, or one too long for the buffer, so an
// absent row can't be mistaken for an empty string.
std::optional<std::u16string> ReadText(const std::u16string& key, const OLECHAR* value) {
    OLECHAR data[4096] = {};
    // The size goes in as bytes, not characters.
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::u16string(data);
}

// A key that can't be opened for reading counts as absent, whatever the reason.
bool KeyExists(const std::u16string& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

std::string Narrow(const std::u16string& text) { return atl::Bstr::ToUtf8(text); }

struct Row {
    std::u16string key;
    const OLECHAR* value;  // nullptr: the default value
    std::u16string expected;  // "<module>": the module's own path
};

// Both the registration and the removal test walk this table, so a new row is checked for its
// value and for its disappearance. Rows may share a key, as the two for InprocServer32 do.
const Row kRows[] = {
    {kClassKey, nullptr, u"ZemAudioCompress3 Class"},
    {kClassKey + u"\\ProgID", nullptr, kProgId},
    {kClassKey + u"\\VersionIndependentProgID", nullptr, kIndependentProgId},
    {kClassKey + u"\\InprocServer32", nullptr, u"<module>"},
    {kClassKey + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
    {kClassKey + u"\\TypeLib", nullptr, u"{374D72DB-1CA7-49FA-9F9A-CA7F67A19580}"},
    {kProgId, nullptr, u"ZemAudioCompress3 Class"},
    {std::u16string(kProgId) + u"\\CLSID", nullptr, u"{A68E77B9-9924-4038-861E-4D4F98055238}"},
    {kIndependentProgId, nullptr, u"ZemAudioCompress3 Class"},
    {std::u16string(kIndependentProgId) + u"\\CLSID", nullptr, u"{A68E77B9-9924-4038-861E-4D4F98055238}"},
    {std::u16string(kIndependentProgId) + u"\\CurVer", nullptr, kProgId},
    // The carried type library, which late binding finds the interface by.
    {u"TypeLib\\{374D72DB-1CA7-49FA-9F9A-CA7F67A19580}\\1.0", nullptr, u"ZemAudioCompress 3.0 Type Library"},
    {u"Interface\\{71A2C31D-FF3D-498A-9E8F-8F6BFC4D400C}\\TypeLib", nullptr,
     u"{374D72DB-1CA7-49FA-9F9A-CA7F67A19580}"},
};

class Registration : public ConverterTest {};

TEST_F(Registration, WritesTheClassAndItsProgIds) {
    // The path stands in for the "<module>" placeholder below, so an empty one would make that
    // row's comparison meaningless.
    ASSERT_FALSE(LoadedModule().path.empty());
    for (const Row& row : kRows) {
        const auto expected = row.expected == u"<module>" ? LoadedModule().path : row.expected;
        EXPECT_EQ(ReadText(row.key, row.value), expected)
            << Narrow(row.key) << " " << (row.value ? Narrow(row.value) : "(default)");
    }
    ITypeLib* lib = nullptr;
    // Goes beyond the text rows: the system must find version 1.0 through the registry and load
    // it. The caller owns the returned reference and releases it.
    ASSERT_EQ(LoadRegTypeLib(LIBID_ZemAudioCompress3Lib, 1, 0, 0, &lib), S_OK);
    lib->Release();
}

TEST_F(Registration, BothProgIdsLeadToTheClass) {
    for (const OLECHAR* progId : {kProgId, kIndependentProgId}) {
        CLSID clsid{};
        // The versioned and the independent ProgID must both resolve to the same class.
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << Narrow(progId);
        EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_ZemAudioCompress3)) << Narrow(progId);
    }
}

TEST_F(Registration, UnregisteringRemovesItsKeysAndNothingElse) {
    // A neighbour under CLSID that this module never wrote.
    const std::u16string neighbour = u"CLSID\\{00000000-1111-2222-3333-444444444444}";
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, neighbour.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    // Only the key's existence matters later, so the handle need not stay open.
    RegCloseKey(handle);
    // The fixture's object is let go before its class is unregistered.
    converter_.Reset();

    ASSERT_EQ(LoadedModule().unregisterServer(), S_OK);
    // Checks keys rather than values, so a key left behind empty would also fail.
    for (const Row& row : kRows) EXPECT_FALSE(KeyExists(row.key)) << Narrow(row.key);
    EXPECT_TRUE(KeyExists(neighbour));
    atl::ComPtr<IZemAudioCompress3> none;
    // The failure must be the one for an unregistered class, which shows that creation depends on
    // the rows just removed.
    EXPECT_EQ(CreateConverter(none), REGDB_E_CLASSNOTREG);
    // A second unregistration finds nothing to remove and is no error.
    EXPECT_EQ(LoadedModule().unregisterServer(), S_OK);

    RegDeleteTreeW(HKEY_CLASSES_ROOT, neighbour.c_str());
    // Registry entries outlast the test, so the neighbour is deleted and the class registered
    // again for whatever runs next. Creating an object proves the registration works.
    ASSERT_EQ(LoadedModule().registerServer(), S_OK);
    EXPECT_EQ(CreateConverter(none), S_OK);
}

TEST_F(Registration, ModuleStaysWhileObjectsLive) {
    // The entry point is called through a pointer, so its presence is asserted first.
    ASSERT_NE(LoadedModule().canUnloadNow, nullptr);
    // The fixture's converter is alive here and must hold the module. Once it is released the
    // answer turns to S_OK, which also requires that no other object from the module is still
    // alive.
    EXPECT_EQ(LoadedModule().canUnloadNow(), S_FALSE);
    converter_.Reset();
    EXPECT_EQ(LoadedModule().canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace zem::compress::test
