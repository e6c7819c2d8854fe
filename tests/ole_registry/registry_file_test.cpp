/*
 * Checks the text file that holds the keys of HKEY_CLASSES_ROOT: the exact bytes written, the
 * variants accepted on reading, the damage refused and the place the file is looked for. Data is
 * driven in both directions: some tests change keys through the registry API and compare the bytes
 * of file_, others write file_ directly and read it back through the API. The fixture and the
 * registry code meet in the environment variable ZEM_REGISTRY_FILE, so a test has to choose its
 * file before the registry call that should use it. Tables of encodings, damaged contents and
 * environment settings run as parameterised suites.
 */
#include <sys/stat.h>

#include <map>

#include "registry_fixture.h"

namespace regtest {
namespace {

// Builds a little-endian UTF-16 file: the mark FF FE, then the low byte of each unit before the
// high one, so U+00E9 becomes E9 00.
std::string Utf16File(std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The keys and values are made in a different order from the expected text, which lists keys
// sorted and, within a key, the default value first and then the names sorted.
TEST_F(RegistryTest, FileIsTheRegistryEditorsExportFormat) {
    SetString(u"ZemTest.Counter.1\\CLSID", nullptr, u"{6A1E0C31-52D4-4B7E-9A11-3C705E218801}");
    SetString(u"ZemTest.Counter.1", nullptr, u"Counter \"quoted\" C:\\path");
    HKEY key = Create(u"ZemTest.Counter.1");
    // A DWORD is printed as a number, 1234abcd, whereas hex data is listed byte by byte in memory
    // order.
    DWORD number = 0x1234abcd;
    RegSetValueExW(key, u"Flags", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4);
    // Thirty bytes are enough to force a continued line: 22 fit on the first, and the other 8
    // follow after a backslash and a two-space indent.
    std::vector<BYTE> blob(30, 0xA5);
    RegSetValueExW(key, u"Blob", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    RegCloseKey(key);
    // A key without values still gets its own section, and it comes first in the file although it
    // is made last.
    Create(u"AppID");

    auto bytes = ReadBytes(file_);
    // Stops the test before the two mark bytes are indexed. They are checked here because
    // DecodeUtf16 skips them unseen.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(DecodeUtf16(bytes),
              u"Windows Registry Editor Version 5.00\r\n"
              u"\r\n"
              u"[HKEY_CLASSES_ROOT\\AppID]\r\n"
              u"\r\n"
              u"[HKEY_CLASSES_ROOT\\ZemTest.Counter.1]\r\n"
              u"@=\"Counter \\\"quoted\\\" C:\\\\path\"\r\n"
              u"\"Blob\"=hex:a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,a5,\\\r\n"
              u"  a5,a5,a5,a5,a5,a5,a5,a5\r\n"
              u"\"Flags\"=dword:1234abcd\r\n"
              u"\r\n"
              u"[HKEY_CLASSES_ROOT\\ZemTest.Counter.1\\CLSID]\r\n"
              u"@=\"{6A1E0C31-52D4-4B7E-9A11-3C705E218801}\"\r\n"
              u"\r\n");
}

TEST_F(RegistryTest, SameContentGivesSameBytes) {
    SetString(u"B\\Two", u"y", u"2");
    SetString(u"A", u"x", u"1");
    // Key lookup ignores case, so this adds W to the existing key A, which keeps the spelling it
    // was made with. The second file spells it "A" throughout and could not match otherwise.
    SetString(u"a", u"W", u"0");
    Create(u"B\\One");
    auto first = ReadBytes(file_);

    // From here file_ names the second file, so later reads and changes no longer touch the first.
    UseFile(dir_ / "second.reg");
    Create(u"B\\One");
    SetString(u"A", u"W", u"0");
    SetString(u"A", u"x", u"1");
    SetString(u"B\\Two", u"y", u"2");
    EXPECT_EQ(ReadBytes(file_), first);

    // Writing what is already there leaves the file alone.
    struct stat before, after;
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    SetString(u"B\\Two", u"y", u"2");
    Create(u"A");
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    // Equal bytes alone could not tell an untouched file from one replaced by an identical copy. A
    // changed inode number would give the replacement away.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(ReadBytes(file_), first);
}

// Hand-written files as people save them: other encodings, comments, continued lines, removals.
const char kHandWritten[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "; a comment\n"
    "[hkey_classes_root\\Hand\\Written]\n"
    "@=\"d\\u00e9faut\"\n"
    "  \"Spaced\" = \"x\"  \n"
    "\"Bytes\"=hex:01,02,\\\n"
    "   03,04\n"
    "\"Gone\"=\"soon\"\n"
    "\"Gone\"=-\n"
    "\"Num\"=DWORD:ff\n"
    "\"Multi\"=hex(7):61,00,00,00,00,00\n"
    "[HKEY_CLASSES_ROOT\\Hand\\Removed]\n"
    "[-HKEY_CLASSES_ROOT\\Hand\\Removed]\n";

std::string HandWrittenText() {
    std::string text = kHandWritten;
    // \u00e9 written as real UTF-8
    size_t at = text.find("\\u00e9");
    text.replace(at, 6, "\xC3\xA9");
    return text;
}

std::string WithCrLf(std::string text) {
    // Stepping by 2 passes the inserted CR and the LF after it; a smaller step would find the same
    // LF again and never end. In "a\nb" the LF is at 1, and the search resumes at 3, on 'b'. The
    // input must hold bare LFs, or its CRs would be doubled.
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
    return text;
}

// The label becomes part of the test name, so it may hold letters and digits but no spaces, and it
// must be unique in its table.
struct EncodingCase {
    const char* label;
    std::string bytes;
};

class HandWrittenFile : public RegistryTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(HandWrittenFile, IsRead) {
    WriteBytes(file_, GetParam().bytes);
    EXPECT_EQ(GetString(u"Hand\\Written", nullptr), u"d\u00e9faut");
    // Covers three liberties at once: a path and a value name in another case than the file's, and
    // spaces around the name, the equals sign and the data.
    EXPECT_EQ(GetString(u"HAND\\WRITTEN", u"spaced"), u"x");
    BYTE bytes[8];
    DWORD size = sizeof bytes;
    DWORD type = 0;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, u"Hand\\Written", u"Bytes", RRF_RT_ANY, &type, bytes, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // The data is continued over two lines in the file and has to come back as one run of four
    // bytes.
    EXPECT_EQ(std::vector<BYTE>(bytes, bytes + size), (std::vector<BYTE>{1, 2, 3, 4}));
    DWORD number = 0;
    size = 4;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, u"Hand\\Written", u"Num", RRF_RT_REG_DWORD, nullptr, &number, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 0xFFu);
    // RegGetValueW takes the buffer size in this variable and leaves the data size in it. It holds
    // 4 from the DWORD, too little for the six bytes of Multi, so it must be reset.
    size = sizeof bytes;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, u"Hand\\Written", u"Multi", RRF_RT_ANY, &type, bytes, &size),
              ERROR_SUCCESS);
    // The type is the number in the parentheses of hex(7).
    EXPECT_EQ(type, 7u);
    // The file sets this value and then removes it with "=-", so lines take effect in order. The
    // section starting with a minus does the same to a whole key.
    EXPECT_EQ(GetString(u"Hand\\Written", u"Gone"), u"<missing>");
    EXPECT_FALSE(Exists(u"Hand\\Removed"));
    // The file has no section for Hand itself; it exists as the parent of Written.
    EXPECT_TRUE(Exists(u"Hand"));

    // The first change rewrites it in the standard form, keeping everything.
    SetString(u"Hand", u"Added", u"1");
    auto text = DecodeUtf16(ReadBytes(file_));
    // The searched text is contiguous, so it also proves that the continued hex line was joined
    // and that Bytes sorts right after the default value.
    EXPECT_NE(text.find(u"[HKEY_CLASSES_ROOT\\Hand\\Written]\r\n@=\"d\u00e9faut\"\r\n\"Bytes\"=hex:01,02,03,04\r\n"),
              std::u16string::npos);
    EXPECT_NE(text.find(u"\"Multi\"=hex(7):61,00,00,00,00,00\r\n"), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, HandWrittenFile,
    ::testing::Values(EncodingCase{"Utf8", HandWrittenText()},
                      EncodingCase{"Utf8WithBomAndCrLf", "\xEF\xBB\xBF" + WithCrLf(HandWrittenText())},
                      EncodingCase{"Utf16", [] {
                                       std::string utf8 = WithCrLf(HandWrittenText());
                                       std::u16string text;
                                       // Widens byte by byte, which is right for ASCII. The two
                                       // bytes of the one accented letter are joined into a single
                                       // unit, and the extra step skips the second of them.
                                       for (size_t i = 0; i < utf8.size(); ++i) {
                                           if (utf8.compare(i, 2, "\xC3\xA9") == 0) {
                                               text.push_back(u'\u00e9');
                                               ++i;
                                           } else {
                                               text.push_back(static_cast<char16_t>(utf8[i]));
                                           }
                                       }
                                       return Utf16File(text);
                                   }()}),
    [](const auto& info) { return std::string(info.param.label); });

// The line counts from 1 and is the one the error must name; the last field is a fragment the
// message must contain.
struct DamageCase {
    const char* label;
    std::string content;
    int line;
    const char* says;
};

const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\Good]\r\n@=\"kept\"\r\n";

const DamageCase kDamage[] = {
    {"WrongHeader", "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\A]\r\n", 1, "first line"},
    {"UnclosedKey", kHead + "[HKEY_CLASSES_ROOT\\Bad\r\n", 5, "must end with ']'"},
    {"OtherRoot", kHead + "[HKEY_LOCAL_MACHINE\\Software]\r\n", 5, "HKEY_CLASSES_ROOT"},
    {"EmptyKeyPart", kHead + "\r\n[HKEY_CLASSES_ROOT\\A\\\\B]\r\n", 6, "empty key name"},
    {"ValueBeforeKey", "Windows Registry Editor Version 5.00\r\n@=\"x\"\r\n", 2, "outside any key"},
    {"UnclosedString", kHead + "\"Name\"=\"open\r\n", 5, "not closed"},
    {"BadEscape", kHead + "@=\"a\\nb\"\r\n", 5, "backslash"},
    {"NoEquals", kHead + "\"Name\" \"x\"\r\n", 5, "'='"},
    {"BadDword", kHead + "\"N\"=dword:zz\r\n", 5, "dword"},
    {"LongDword", kHead + "\"N\"=dword:123456789\r\n", 5, "unexpected text"},
    {"BadHex", kHead + "\"N\"=hex:01,0g\r\n", 5, "commas"},
    {"ContinuedHexBadLine", kHead + "\"N\"=hex:01,\\\r\n  02,x\r\n", 6, "hex byte"},
    {"ContinuationAtEnd", kHead + "\"N\"=hex:01,\\", 5, "end of the file"},
    {"UnknownData", kHead + "\"N\"=qword:1\r\n", 5, "unrecognised"},
    {"Garbage", kHead + "this is not a registry line\r\n", 5, "expected a key"},
    {"BadUtf8", kHead + "@=\"\xC3\x28\"\r\n", 5, "UTF-8"},
    {"BigEndianUtf16", "\xFE\xFF", 1, "big-endian"},
    {"TooDeep", kHead + "[HKEY_CLASSES_ROOT" + [] {
         // Builds 513 nested parts, one more than the 512 named in the message.
         std::string s;
         for (int i = 0; i < 513; ++i) s += "\\k";
         return s;
     }() + "]\r\n", 5, "deeper than 512"},
};

class DamagedFile : public RegistryTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFile, FailsNamingTheLineAndIsLeftAlone) {
    const DamageCase& c = GetParam();
    WriteBytes(file_, c.content);
    auto before = ReadBytes(file_);

    HKEY key = nullptr;
    // Where the content starts with kHead, the key Good is intact and stands before the damage,
    // yet opening it fails: a file is accepted whole or not at all.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Good", 0, KEY_READ, &key), ERROR_BADDB);
    // The message has to start with path, line and a colon, such as "registry.reg:5: " after the
    // folder.
    std::string expectedStart = file_.string() + ":" + std::to_string(c.line) + ": ";
    std::string text = ZemRegistryLastErrorText();
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;

    // Changes are refused too, and nothing is written over what the user has.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"New", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_BADDB);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Good"), ERROR_BADDB);
    EXPECT_EQ(ReadBytes(file_), before);
    // A refused change must not leave a half-made new file behind; the lock file is the one extra
    // entry allowed.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_TRUE(entry.path() == file_ || entry.path().extension() == ".lock") << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedFile, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryTest, EmptyOrMissingFileIsAnEmptyRegistry) {
    EXPECT_FALSE(Exists(u"Anything"));
    EXPECT_FALSE(fs::exists(file_)) << "reading must not create the file";
    // A file of zero bytes has no header line but is not treated as damaged, and the change below
    // can build on it.
    WriteBytes(file_, "");
    EXPECT_FALSE(Exists(u"Anything"));
    SetString(u"Anything", nullptr, u"now");
    EXPECT_EQ(GetString(u"Anything", nullptr), u"now");
}

struct LocationCase {
    const char* label;
    const char* registryFile;  // relative to the test folder; null: unset
    const char* dataHome;
    const char* home;
    const char* expected;  // relative to the test folder; null: the build folder's own registry
};

class Location : public RegistryTest, public ::testing::WithParamInterface<LocationCase> {
protected:
    // Puts both variables back before the base class cleans up. A name missing from saved_ was
    // unset before the test, so it is unset again.
    void TearDown() override {
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            if (saved_.count(name))
                ::setenv(name, saved_[name].c_str(), 1);
            else
                ::unsetenv(name);
        }
        RegistryTest::TearDown();
    }
    void Set(const char* name, const char* value) {
        // emplace keeps the first value stored, so setting a variable twice in a test would still
        // restore the original.
        if (const char* old = std::getenv(name)) saved_.emplace(name, old);
        if (value)
            ::setenv(name, (dir_ / value).c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::map<std::string, std::string> saved_;
};

TEST_P(Location, FileIsWhereTheEnvironmentSays) {
    const LocationCase& c = GetParam();
    // Replaces the path SetUp put in the variable. Without the unset, that path would win in the
    // cases that leave it out.
    if (c.registryFile)
        ::setenv("ZEM_REGISTRY_FILE", (dir_ / c.registryFile).c_str(), 1);
    else
        ::unsetenv("ZEM_REGISTRY_FILE");
    Set("XDG_DATA_HOME", c.dataHome);
    Set("HOME", c.home);
    if (c.expected) {
        SetString(u"Placed", nullptr, u"here");
        // None of the folders in "deep/er" exist beforehand, so the first change has to create
        // them too.
        EXPECT_TRUE(fs::exists(dir_ / c.expected)) << c.expected;
        EXPECT_EQ(GetString(u"Placed", nullptr), u"here");
        EXPECT_EQ(fs::path(ZemRegistryFilePath()), dir_ / c.expected);
    } else {
        // This platform library sits in a build folder's bin/: that build keeps its own rows, whatever
        // the user's folders are. (An installed copy's use of them is checked on an installation.)
        const char* bin = std::getenv("ZEMWMA_BIN");
        ASSERT_NE(bin, nullptr);
        // Only the path is compared in this branch: a change would land in the build's own
        // registry, outside the test folder. The path is canonical, so the library has to resolve
        // links in the same way.
        EXPECT_EQ(fs::path(ZemRegistryFilePath()), fs::canonical(bin).parent_path() / "registry.reg");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environment, Location,
    ::testing::Values(LocationCase{"Explicit", "deep/er/own.reg", "xdg", "home", "deep/er/own.reg"},
                      LocationCase{"BuildFolderBeforeDataHome", nullptr, "xdg", "home", nullptr},
                      LocationCase{"BuildFolderBeforeHome", nullptr, nullptr, "home", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace regtest

namespace regtest {
namespace {

// A registry path that is no regular file is refused at once, for reads and changes
// alike, naming the path and what it is; a FIFO is never waited on.
TEST_F(RegistryTest, ARegistryPathThatIsNoRegularFileIsRefusedAtOnce) {
    // Opening a FIFO for reading normally blocks until a writer appears. Nothing writes to this
    // one, so code that opened it that way would hang here.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.reg").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder.reg");
    const std::pair<fs::path, const char*> cases[] = {
        {dir_ / "fifo.reg", "is a FIFO"}, {"/dev/null", "is a character device"}, {dir_ / "folder.reg", "is a directory"}};
    for (const auto& [path, says] : cases) {
        SCOPED_TRACE(path.string());
        UseFile(path);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Any", 0, KEY_READ, &key), ERROR_BADDB);
        std::string text = ZemRegistryLastErrorText();
        EXPECT_NE(text.find(path.string()), std::string::npos) << text;
        EXPECT_NE(text.find(says), std::string::npos) << text;
        // The exact code is left open for changes; what matters is that they do not succeed.
        EXPECT_NE(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"New", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    }
    // Nor is the lock beside the file opened when it is one.
    UseFile(dir_ / "registry.reg");
    // The lock's name is the registry path with ".lock" added. The registry file itself does not
    // exist yet, so the lock is the one obstacle to the change.
    ASSERT_EQ(::mkfifo((dir_ / "registry.reg.lock").c_str(), 0600), 0);
    HKEY key = nullptr;
    EXPECT_NE(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"New", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    EXPECT_NE(std::string(ZemRegistryLastErrorText()).find("registry.reg.lock: the registry lock is a FIFO"),
              std::string::npos)
        << ZemRegistryLastErrorText();
}

}  // namespace
}  // namespace regtest
