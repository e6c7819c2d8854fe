#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "registry_fixture.h"

namespace regtest {
namespace {

class Changes : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        SetString(u"Old", nullptr, u"old");
        before_ = ReadBytes(file_);
    }
    // What another thread of this process reads meanwhile.
    static std::u16string FromOtherThread(const std::u16string& path) {
        std::u16string seen;
        std::thread([&] { seen = GetString(path, nullptr); }).join();
        return seen;
    }
    // Changes that each would write the file on their own.
    void Change() {
        SetString(u"New\\Sub", nullptr, u"new");
        SetString(u"New", u"Name", u"value");
        EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Old"), ERROR_SUCCESS);
    }
    void ExpectChanged(bool changed) {
        EXPECT_EQ(GetString(u"New\\Sub", nullptr), changed ? u"new" : u"<missing>");
        EXPECT_EQ(GetString(u"New", u"Name"), changed ? u"value" : u"<missing>");
        EXPECT_EQ(GetString(u"Old", nullptr), changed ? u"<missing>" : u"old");
    }
    std::vector<uint8_t> before_;
};

struct ChangesCase {
    const char* what;
    bool nested;   // an inner Begin/End pair around the changes
    BOOL keep;     // of the outer End
    bool written;
};

const ChangesCase kChangesCases[] = {
    {"kept", false, TRUE, true},
    {"dropped", false, FALSE, false},
    {"inner pair kept, outer kept", true, TRUE, true},
    {"inner pair kept, outer dropped", true, FALSE, false},
};

class ChangesTable : public Changes, public ::testing::WithParamInterface<ChangesCase> {};

TEST_P(ChangesTable, ReachTheFileAtTheOutermostEndOnly) {
    const ChangesCase& c = GetParam();
    ASSERT_EQ(ZemRegistryBeginChanges(), ERROR_SUCCESS);
    if (c.nested) {
        ASSERT_EQ(ZemRegistryBeginChanges(), ERROR_SUCCESS);
    }
    Change();
    if (c.nested) {
        ASSERT_EQ(ZemRegistryEndChanges(TRUE), ERROR_SUCCESS);
    }
    // This thread reads its changes; the file and every other reader still have the old content.
    ExpectChanged(true);
    EXPECT_EQ(FromOtherThread(u"Old"), u"old");
    EXPECT_EQ(FromOtherThread(u"New\\Sub"), u"<missing>");
    EXPECT_EQ(ReadBytes(file_), before_);

    ASSERT_EQ(ZemRegistryEndChanges(c.keep), ERROR_SUCCESS);
    ExpectChanged(c.written);
    if (!c.written) {
        EXPECT_EQ(ReadBytes(file_), before_);
    }
    EXPECT_EQ(ZemRegistryEndChanges(TRUE), ERROR_INVALID_HANDLE) << "nothing is left open";
}

INSTANTIATE_TEST_SUITE_P(Table, ChangesTable, ::testing::ValuesIn(kChangesCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST_F(Changes, ThatChangeNothingLeaveTheFileAlone) {
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    ASSERT_EQ(ZemRegistryBeginChanges(), ERROR_SUCCESS);
    SetString(u"Old", nullptr, u"old");
    ASSERT_EQ(ZemRegistryEndChanges(TRUE), ERROR_SUCCESS);
    struct stat after {};
    ASSERT_EQ(::stat(file_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);
}

TEST_F(Changes, CannotBeginOnADamagedFile) {
    WriteBytes(file_, "not a registry\n");
    EXPECT_EQ(ZemRegistryBeginChanges(), ERROR_BADDB);
    EXPECT_EQ(ZemRegistryEndChanges(FALSE), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ReadBytes(file_), std::vector<uint8_t>(std::string_view("not a registry\n").begin(),
                                                      std::string_view("not a registry\n").end()));
}

// A group's changes appear to other threads all at once: the writer sets A then B to the same
// number in each group, so a reader that reads A and then B never finds B behind A.
TEST_F(Changes, AppearToOtherThreadsAllAtOnce) {
    constexpr int kGroups = 30;
    auto text = [](int n) {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    };
    auto number = [](const std::u16string& value) {
        return value == u"<missing>" ? -1 : std::stoi(std::string(value.begin(), value.end()));
    };
    std::atomic<bool> done{false};
    int behind = 0, reads = 0;
    std::thread reader([&] {
        while (!done) {
            const int a = number(GetString(u"Pair\\A", nullptr));
            const int b = number(GetString(u"Pair\\B", nullptr));
            behind += b < a;
            ++reads;
        }
    });
    for (int i = 0; i < kGroups; ++i) {
        if (ZemRegistryBeginChanges() != ERROR_SUCCESS) {
            ADD_FAILURE() << "group " << i;
            break;
        }
        SetString(u"Pair\\A", nullptr, text(i));
        SetString(u"Pair\\B", nullptr, text(i));
        EXPECT_EQ(ZemRegistryEndChanges(TRUE), ERROR_SUCCESS);
    }
    done = true;
    reader.join();
    EXPECT_EQ(behind, 0) << "of " << reads << " reads";
    EXPECT_EQ(GetString(u"Pair\\B", nullptr), text(kGroups - 1));
}

// While another process has changes open, this one reads the file as it was without waiting,
// and its own change waits for the other's and loses nothing.
TEST_F(Changes, OfAnotherProcessHoldWritersNotReaders) {
    int opened[2], release[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(opened[0]);
        ::close(release[1]);
        if (ZemRegistryBeginChanges() != ERROR_SUCCESS) ::_exit(1);
        Change();
        if (::write(opened[1], "x", 1) != 1) ::_exit(2);
        char c;
        while (::read(release[0], &c, 1) > 0) {
        }
        ::_exit(ZemRegistryEndChanges(TRUE) == ERROR_SUCCESS ? 0 : 3);
    }
    ::close(opened[1]);
    ::close(release[0]);
    char c;
    ASSERT_EQ(::read(opened[0], &c, 1), 1);
    ::alarm(60);  // a reader that waited for the lock would hang here
    ExpectChanged(false);
    std::thread writer([] { SetString(u"Mine", nullptr, u"mine"); });
    ::close(release[1]);
    writer.join();
    ::alarm(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectChanged(true);
    EXPECT_EQ(GetString(u"Mine", nullptr), u"mine");
    ::close(opened[0]);
}

}  // namespace
}  // namespace regtest
