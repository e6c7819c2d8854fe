/*
 * Exercises the registry API call by call: values of many types surviving a trip through the file,
 * case-insensitive names, deletion, and the status returned for bad requests. The round trip is
 * table driven and reopens a copy of the file, so it checks the stored text and not just memory.
 * The other tests build a small tree with the fixture's helpers, then query, enumerate or delete
 * parts of it. Their steps are cumulative, so later expectations depend on the keys made or
 * removed before them.
 */
#include "registry_fixture.h"

namespace regtest {
namespace {

struct ValueCase {
    const char* label;
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};

// A pattern that steps by 7 and wraps at a byte: 3, 10, 17, up to 255 at index 36, then 6 at index
// 37. Neighbours always differ, so a lost or swapped byte shows in the comparison.
std::vector<BYTE> Bytes(size_t count) {
    std::vector<BYTE> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<BYTE>(i * 7 + 3);
    return out;
}

// Data is given as raw bytes: Count is 0x12345678 with its low byte first, and the text cases
// carry their terminator. NonAscii ends in a character beyond U+FFFF, held as the surrogate pair
// D834 DD1E, and both halves must survive the file. An empty name addresses the key's default
// value.
const ValueCase kValueCases[] = {
    {"Default", u"", REG_SZ, Sz(u"TestCounter Class")},
    {"Named", u"ThreadingModel", REG_SZ, Sz(u"Apartment")},
    {"EmptyText", u"Empty", REG_SZ, Sz(u"")},
    {"QuotesAndBackslashes", u"Path \"x\"\\y", REG_SZ, Sz(u"C:\\Program Files\\\"q\"\\")},
    {"NonAscii", u"Gr\u00fc\u00dfe", REG_SZ, Sz(u"\u00e9t\u00e9 \u6771\u4eac \U0001D11E")},
    {"LineBreakInText", u"Multi", REG_SZ, Sz(u"line one\r\nline two")},
    {"Dword", u"Count", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
    {"EmptyBinary", u"Nothing", REG_BINARY, {}},
    {"LongBinary", u"Blob", REG_BINARY, Bytes(300)},
    {"ExpandString", u"Expand", REG_EXPAND_SZ, Sz(u"%HOME%/x")},
    {"OtherType", u"Typed", 11, Bytes(8)},
};

class ValueRoundTrip : public RegistryTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueRoundTrip, ReadsBackWhatWasWritten) {
    const ValueCase& c = GetParam();
    HKEY key = Create(u"RoundTrip\\Values");
    ASSERT_EQ(RegSetValueExW(key, c.name.c_str(), 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // A copy of the file under another name is read from disk, not from what this process remembers.
    fs::path copy = dir_ / "copy.reg";
    fs::copy_file(file_, copy);
    UseFile(copy);

    // Opened in another case than it was created in, so the lookup must ignore case in a freshly
    // read file too.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"roundtrip\\VALUES", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and only learns the size; the second fills a vector of
    // exactly that size. For EmptyBinary the size is 0.
    ASSERT_EQ(RegQueryValueExW(key, c.name.c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    std::vector<BYTE> data(size);
    ASSERT_EQ(RegQueryValueExW(key, c.name.c_str(), nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.data);

    // Enumeration gives the name as written.
    OLECHAR name[64];
    // Goes in as the buffer's capacity in characters and comes out as the name's length without
    // its terminator, so it can bound the string built below.
    DWORD nameLength = 64;
    ASSERT_EQ(RegEnumValueW(key, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, nameLength), c.name);
    RegCloseKey(key);
}

INSTANTIATE_TEST_SUITE_P(Values, ValueRoundTrip, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryTest, KeyNamesIgnoreCaseAndKeepTheirFirstSpelling) {
    DWORD disposition = 0;
    HKEY key = Create(u"Outer\\MixedCase", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    key = Create(u"OUTER\\mixedcase\\Child", &disposition);
    // The disposition speaks for the last key of the path: Child is new although both its parents
    // already exist under other spellings.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    key = Create(u"outer\\MIXEDCASE", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
    SetString(u"Outer", u"Second", u"b");
    SetString(u"Outer", u"first", u"a");
    // Matches the value first despite the case, so the data changes while the name and the number
    // of values do not.
    SetString(u"outer", u"FIRST", u"replaced");
    Create(u"Outer\\another");

    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"oUtEr", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD subKeys = 0, values = 0, longestKey = 0, longestName = 0, longestData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &longestKey, nullptr, &values, &longestName,
                               &longestData, nullptr, nullptr),
              ERROR_SUCCESS);
    // Only direct children count: another and MixedCase. Child sits one level lower and is left
    // out.
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longestKey, 9u);  // "MixedCase"
    // Comes from Second; first has only five letters.
    EXPECT_EQ(longestName, 6u);
    // Data is measured in bytes, so eight letters and the terminator make 9 units of 2.
    EXPECT_EQ(longestData, 18u);  // "replaced" and its terminator

    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        OLECHAR name[32];
        // Set again on each pass, because the call overwrites it with the length of the name it
        // found.
        DWORD length = 32;
        LSTATUS status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        names.emplace_back(name, length);
    }
    // Sorted without regard to case; by plain code unit, M (0x4D) would come before a (0x61).
    EXPECT_EQ(names, (std::vector<std::u16string>{u"another", u"MixedCase"}));
    OLECHAR valueName[32];
    DWORD valueNameLength = 32;
    // The value first was set after Second but is enumerated before it, and it keeps its
    // lower-case spelling despite the later write as FIRST.
    ASSERT_EQ(RegEnumValueW(key, 0, valueName, &valueNameLength, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(valueName), u"first");
    EXPECT_EQ(GetString(u"Outer", u"First"), u"replaced");
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteTreeRemovesSubtreeAndKeepsParent) {
    SetString(u"CLSID\\{A}", u"", u"class");
    SetString(u"CLSID\\{A}\\InprocServer32", u"ThreadingModel", u"Apartment");
    Create(u"CLSID\\{A}\\Programmable");
    SetString(u"CLSID\\{B}", u"", u"other");

    // RegDeleteKeyW takes only a key without subkeys. Programmable can therefore go singly, while
    // {A}, which still holds InprocServer32, needs RegDeleteTreeW.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{A}"), ERROR_ACCESS_DENIED) << "has subkeys";
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{A}\\Programmable"), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(u"CLSID\\{A}\\Programmable"));
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"clsid\\{a}"), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(u"CLSID\\{A}"));
    EXPECT_FALSE(Exists(u"CLSID\\{A}\\InprocServer32"));
    EXPECT_TRUE(Exists(u"CLSID"));
    // Written under an empty name and read with a null one, as both mean the default value.
    // Finding it also shows that deleting {A} left its sibling alone.
    EXPECT_EQ(GetString(u"CLSID\\{B}", nullptr), u"other");
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{A}"), ERROR_FILE_NOT_FOUND);

    // Without a sub key the handle's own key is emptied and stays.
    HKEY clsid = Create(u"CLSID");
    EXPECT_EQ(RegDeleteTreeW(clsid, nullptr), ERROR_SUCCESS);
    RegCloseKey(clsid);
    EXPECT_TRUE(Exists(u"CLSID"));
    EXPECT_FALSE(Exists(u"CLSID\\{B}"));
}

TEST_F(RegistryTest, FailuresGiveTheirStatus) {
    SetString(u"Present", u"Text", u"0123456789");
    HKEY present = Create(u"Present");
    HKEY doomed = Create(u"Doomed");
    // The key goes while doomed is still open, so later calls on that handle report a deleted key
    // and not an invalid handle.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Doomed"), ERROR_SUCCESS);
    HKEY closed = Create(u"Closed");
    RegCloseKey(closed);

    OLECHAR small[4];
    DWORD smallSize = sizeof small;
    EXPECT_EQ(RegGetValueW(present, nullptr, u"Text", RRF_RT_REG_SZ, nullptr, small, &smallSize), ERROR_MORE_DATA);
    // The needed size comes back even on failure: ten digits and the terminator are 11 units, or
    // 22 bytes, against the 8 offered.
    EXPECT_EQ(smallSize, 22u);
    DWORD dword = 0;
    DWORD dwordSize = 4;
    // The value exists, but the filter admits only REG_DWORD, and text is refused instead of being
    // converted.
    EXPECT_EQ(RegGetValueW(present, nullptr, u"Text", RRF_RT_REG_DWORD, nullptr, &dword, &dwordSize),
              ERROR_UNSUPPORTED_TYPE);

    HKEY out = nullptr;
    struct Case {
        const char* what;
        LSTATUS actual;
        LSTATUS expected;
    };
    // The calls run here, in row order, while the array is being filled; the loop below only
    // compares. Rows rely on the state set up above: present has neither subkeys nor a default
    // value. No row is expected to open a key, so the closed handle's value is not given out again
    // before the last two rows use it.
    const Case cases[] = {
        {"open missing key", RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Absent", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND},
        {"open with empty part", RegOpenKeyExW(HKEY_CLASSES_ROOT, u"A\\\\B", 0, KEY_READ, &out), ERROR_INVALID_PARAMETER},
        {"create from leading backslash",
         RegCreateKeyExW(HKEY_CLASSES_ROOT, u"\\A", 0, nullptr, 0, 0, nullptr, &out, nullptr), ERROR_INVALID_PARAMETER},
        {"key name too long",
         RegCreateKeyExW(HKEY_CLASSES_ROOT, std::u16string(256, u'k').c_str(), 0, nullptr, 0, 0, nullptr, &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"line break in value name", RegSetValueExW(present, u"a\nb", 0, REG_SZ, nullptr, 0), ERROR_INVALID_PARAMETER},
        {"query missing value", RegQueryValueExW(present, u"Absent", nullptr, nullptr, nullptr, nullptr),
         ERROR_FILE_NOT_FOUND},
        {"unset default value", RegQueryValueExW(present, nullptr, nullptr, nullptr, nullptr, nullptr),
         ERROR_FILE_NOT_FOUND},
        {"get in missing key", RegGetValueW(present, u"Absent", nullptr, RRF_RT_ANY, nullptr, nullptr, nullptr),
         ERROR_FILE_NOT_FOUND},
        {"delete missing value", RegDeleteValueW(present, u"Absent"), ERROR_FILE_NOT_FOUND},
        {"delete missing key", RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Absent"), ERROR_FILE_NOT_FOUND},
        {"delete the root", RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), ERROR_ACCESS_DENIED},
        {"enumerate past the end", RegEnumKeyExW(present, 0, small, &smallSize, nullptr, nullptr, nullptr, nullptr),
         ERROR_NO_MORE_ITEMS},
        {"value on deleted key", RegSetValueExW(doomed, u"x", 0, REG_SZ, nullptr, 0), ERROR_KEY_DELETED},
        {"query on deleted key", RegQueryValueExW(doomed, u"x", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED},
        {"closed handle", RegQueryValueExW(closed, u"x", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE},
        {"close twice", RegCloseKey(closed), ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
    RegCloseKey(present);
    // Deleting the key did not close this handle, so it is still released here.
    RegCloseKey(doomed);
}

}  // namespace
}  // namespace regtest
