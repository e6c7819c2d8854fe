// An editor holds its file from Open to the end of Flush: a second one waits
// for it, or gives up after a bounded wait leaving the file as it was. A rewrite
// never replaces a file another program is still writing to, keeps the inode of
// a file with several names, and gives a new file the old one's attributes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "metadata/header_store.h"
#include "module/rewrite_journal.h"
#include "sample_files.h"
#include "support.h"

using namespace editortest;
using namespace std::chrono_literals;
using zem::wmf::FlushStep;

namespace {

// Larger than any sample's padding, so the header must grow.
const std::u16string kLongTitle(20000, u'L');

struct WaitReset {
    ~WaitReset() {
        zem::wmf::setEditLockWait(10'000ms);
        zem::wmf::setFlushFaultHook(nullptr);
    }
};

struct stat statOf(const std::filesystem::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st;
}

HRESULT addTitle(IWMMetadataEditor* editor, const std::u16string& title) {
    return addString(headerInfo(editor).get(), 0, u"WM/SubTitle", title);
}

std::optional<std::u16string> titleOf(const std::filesystem::path& file) {
    auto editor = openEditor(file);
    if (!editor) return std::nullopt;
    auto title = stringAttribute(headerInfo(editor.get()).get(), u"WM/SubTitle");
    editor->Close();
    return title;
}

// A lock as another program's tool takes it, on the editor's bytes.
class ForeignLock {
public:
    explicit ForeignLock(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDWR)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_len = zem::wmf::kHostEditLockOffset;
        held_ = ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    ~ForeignLock() { release(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

TEST(EditLock, ASecondEditorWaitsABoundedTimeThenFailsAndChangesNothing) {
    ZEM_NEED_SAMPLES();
    WaitReset reset;
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    const auto original = readFile(file);
    ForeignLock lock(file);
    ASSERT_TRUE(lock.held());
    zem::wmf::setEditLockWait(300ms);
    zem::atl::ComPtr<IWMMetadataEditor> editor;
    ASSERT_EQ(WMCreateEditor(editor.put()), S_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(editor->Open(u16(file).c_str()), HRESULT_FROM_WIN32(32));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
    EXPECT_EQ(readFile(file), original);

    // Given back within the wait, the lock is taken.
    zem::wmf::setEditLockWait(5'000ms);
    std::thread releaser([&] {
        std::this_thread::sleep_for(200ms);
        lock.release();
    });
    EXPECT_EQ(editor->Open(u16(file).c_str()), S_OK);
    releaser.join();
    editor->Close();
}

// A host that drives a store in its own process names the descriptor of its edit lock:
// the store uses that open file, so it neither waits for its own host nor finds the host
// holding the file open when it rewrites it. Without that name (or with a name that is
// not the host's open file of this file) the host's lock is another program's.
TEST(EditLock, AStoreUsesTheEditLockOfTheHostInItsProcess) {
    ZEM_NEED_SAMPLES();
    WaitReset reset;
    struct EnvReset {
        ~EnvReset() { ::unsetenv(zem::wmf::kHostEditLockVariable); }
    } envReset;
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked" : "one name");
        TempDir dir;
        auto file = dir.copyOf("mutagen-silence-1.wma");
        auto other = dir.copyOf("mutagen-silence-2.wma");
        if (linked) {
            ASSERT_EQ(::link(file.c_str(), (dir / "link.wma").c_str()), 0);
        }
        const auto names = dir.entries();
        const int host = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        const int otherFile = ::open(other.c_str(), O_RDWR | O_CLOEXEC);
        const int readOnly = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_len = zem::wmf::kHostEditLockOffset + 1;
        ASSERT_EQ(::fcntl(host, F_OFD_SETLK, &lock), 0);

        zem::wmf::setEditLockWait(100ms);
        for (const std::string& named : {std::string(), std::to_string(otherFile), std::to_string(readOnly),
                                        std::string("x") + std::to_string(host)}) {
            if (named.empty()) ::unsetenv(zem::wmf::kHostEditLockVariable);
            else ::setenv(zem::wmf::kHostEditLockVariable, named.c_str(), 1);
            auto refused = zem::wmf::HeaderStore::open(file);
            ASSERT_TRUE(std::holds_alternative<zem::wmf::OpenError>(refused)) << named;
            EXPECT_EQ(std::get<zem::wmf::OpenError>(refused).problem, zem::wmf::OpenProblem::InUse) << named;
        }
        ::close(readOnly);

        ::setenv(zem::wmf::kHostEditLockVariable, std::to_string(host).c_str(), 1);
        auto opened = zem::wmf::HeaderStore::open(file);
        ASSERT_TRUE(std::holds_alternative<zem::wmf::HeaderStore>(opened));
        auto& store = std::get<zem::wmf::HeaderStore>(opened);
        auto header = store.header();
        header.objects.push_back(zem::asf::RawObject{zem::asf::Guid{}, std::vector<uint8_t>(200000, 7)});
        const auto before = statOf(file).st_size;
        auto outcome = store.replaceHeader(std::move(header));
        ASSERT_TRUE(std::holds_alternative<zem::wmf::FlushOutcome>(outcome))
            << std::get<zem::wmf::FlushError>(outcome).message;
        EXPECT_FALSE(std::get<zem::wmf::FlushOutcome>(outcome).inPlace);
        EXPECT_TRUE(std::get<zem::wmf::FlushOutcome>(outcome).exclusive);
        EXPECT_GT(statOf(file).st_size, before + 200000);
        EXPECT_EQ(dir.entries(), names);
        ::close(host);
        ::close(otherFile);
    }
}

// The first editor holds the file from Open to Close; the second, opened in the
// meantime, sees what the first wrote, also when the first put a new file in its place.
TEST(EditLock, ASecondEditorSeesTheFirstOnesFlush) {
    ZEM_NEED_SAMPLES();
    for (const std::u16string& title : {std::u16string(u"first"), kLongTitle}) {
        TempDir dir;
        auto file = dir.copyOf("mutagen-silence-1.wma");
        auto first = openEditor(file);
        ASSERT_TRUE(first);
        std::thread writer([&] {
            std::this_thread::sleep_for(200ms);
            EXPECT_EQ(addTitle(first.get(), title), S_OK);
            EXPECT_EQ(first->Flush(), S_OK);
            EXPECT_EQ(first->Close(), S_OK);
        });
        auto second = openEditor(file);
        writer.join();
        ASSERT_TRUE(second);
        EXPECT_EQ(stringAttribute(headerInfo(second.get()).get(), u"WM/SubTitle"), title);
        EXPECT_EQ(addString(headerInfo(second.get()).get(), 0, u"WM/Mood", u"second"), S_OK);
        EXPECT_EQ(second->Flush(), S_OK);
        second->Close();
        EXPECT_EQ(titleOf(file), title);
    }
}

// Another program appends to the file while a rewrite copies it: the file is
// never replaced by a copy without what was appended.
TEST(Flush, ARewriteNeverReplacesAFileThatIsStillGrowing) {
    ZEM_NEED_SAMPLES();
    constexpr int kRounds = 6;
    int replaced = 0;
    for (int round = 0; round < kRounds; ++round) {
        TempDir dir;
        auto file = dir.copyOf("taglib-lossless.wma");
        auto editor = openEditor(file);
        ASSERT_TRUE(editor);
        ASSERT_EQ(addTitle(editor.get(), kLongTitle), S_OK);
        const std::string tail = "appended by round " + std::to_string(round);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
            const std::vector<char> block(64 * 1024, 'a');
            for (int i = 0; i < 200; ++i)
                if (::write(fd, block.data(), block.size()) < 0) ::_exit(2);
            if (::write(fd, tail.data(), tail.size()) < 0) ::_exit(2);
            ::_exit(0);
        }
        const HRESULT flushed = editor->Flush();
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        editor->Close();
        const auto bytes = readFile(file);
        const std::string end(bytes.end() - std::ptrdiff_t(tail.size()), bytes.end());
        EXPECT_EQ(end, tail) << "round " << round << ": the file lost what was appended (flush " << std::hex
                             << flushed << ")";
        replaced += SUCCEEDED(flushed);
    }
    std::cout << replaced << " of " << kRounds << " rewrites were made before the appending began\n";
}

// What another program appends after the copy was made, and before the new
// content takes the file's place, is never lost: the file is checked once more.
TEST(Flush, AFileThatGrowsWhileItIsCopiedIsNotReplaced) {
    ZEM_NEED_SAMPLES();
    WaitReset reset;
    for (bool linked : {false, true}) {
        TempDir dir;
        auto file = dir.copyOf("taglib-lossless.wma");
        if (linked) {
            ASSERT_EQ(::link(file.c_str(), (dir / "link.wma").c_str()), 0);
        }
        const auto names = dir.entries();
        auto editor = openEditor(file);
        ASSERT_EQ(addTitle(editor.get(), kLongTitle), S_OK);
        zem::wmf::setFlushFaultHook([&](FlushStep step) {
            if (step == FlushStep::SyncTemporary) std::ofstream(file, std::ios::binary | std::ios::app) << "late";
            return 0;
        });
        EXPECT_EQ(editor->Flush(), NS_E_FILE_WRITE) << (linked ? "linked" : "single");
        zem::wmf::setFlushFaultHook(nullptr);
        const auto bytes = readFile(file);
        EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "late");
        EXPECT_EQ(dir.entries(), names);
    }
}

// A program that begins to open the file while the new one takes its name finds the old
// file under the name and keeps what it writes; the flush reports the file changed.
TEST(Flush, AProgramOpeningTheFileDuringTheSwapKeepsWhatItWrites) {
    ZEM_NEED_SAMPLES();
    CopyingRewrites copying;
    WaitReset reset;
    TempDir dir;
    auto file = dir.copyOf("taglib-lossless.wma");
    const auto names = dir.entries();
    auto editor = openEditor(file);
    ASSERT_EQ(addTitle(editor.get(), kLongTitle), S_OK);
    pid_t child = -1;
    zem::wmf::setFlushFaultHook([&](FlushStep step) {
        if (step != FlushStep::Rename) return 0;
        child = ::fork();
        if (child == 0) {
            int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
            ::_exit(fd >= 0 && ::write(fd, "late", 4) == 4 ? 0 : 2);
        }
        // Time for the other program to reach its open, which then waits for the flush.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return 0;
    });
    const HRESULT flushed = editor->Flush();
    zem::wmf::setFlushFaultHook(nullptr);
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    editor->Close();
    const auto bytes = readFile(file);
    EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "late") << std::hex << flushed;
    if (SUCCEEDED(flushed)) {
        std::cout << "the other program opened the file only after the swap\n";
        EXPECT_EQ(titleOf(file), kLongTitle);
    } else {
        EXPECT_EQ(flushed, NS_E_FILE_WRITE);
    }
    EXPECT_EQ(dir.entries(), names);
}

TEST(Flush, AHardLinkedFileKeepsItsInodeSoBothNamesShowTheNewHeader) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    const auto other = dir / "other-name.wma";
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    const ino_t inode = statOf(file).st_ino;
    auto editor = openEditor(file);
    ASSERT_EQ(addTitle(editor.get(), kLongTitle), S_OK);
    ASSERT_EQ(editor->Flush(), S_OK);
    ASSERT_EQ(editor->Close(), S_OK);
    EXPECT_EQ(statOf(file).st_ino, inode);
    EXPECT_EQ(statOf(other).st_nlink, 2u);
    EXPECT_EQ(titleOf(other), kLongTitle);
    EXPECT_EQ(readFile(file), readFile(other));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"mutagen-silence-1.wma", "other-name.wma"}));
    auto probed = probe(other);
    ASSERT_FALSE(probed.is_null());
    EXPECT_EQ(std::stoll(probed["format"]["size"].get<std::string>()), statOf(other).st_size);
}

TEST(Flush, ARewriteGivesTheNewFileTheExtendedAttributesAndModeOfTheOld) {
    ZEM_NEED_SAMPLES();
    CopyingRewrites copying;
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    ::chmod(file.c_str(), 0604);
    const std::string value = "kept across the rewrite";
    if (::setxattr(file.c_str(), "user.zem.note", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system";
    const ino_t inode = statOf(file).st_ino;
    auto editor = openEditor(file);
    ASSERT_EQ(addTitle(editor.get(), kLongTitle), S_OK);
    ASSERT_EQ(editor->Flush(), S_OK);
    ASSERT_EQ(editor->Close(), S_OK);
    EXPECT_NE(statOf(file).st_ino, inode);
    EXPECT_EQ(statOf(file).st_mode & 07777, 0604u);
    char read[64] = {};
    const ssize_t length = ::getxattr(file.c_str(), "user.zem.note", read, sizeof read);
    EXPECT_EQ(std::string(read, size_t(std::max<ssize_t>(length, 0))), value);
    EXPECT_EQ(titleOf(file), kLongTitle);
}

struct KeptInodeFault {
    const char* label;
    FlushStep step;
    int skip;
};

class KeptInodeFaults : public ::testing::TestWithParam<KeptInodeFault> {};

// Whatever fails while a linked file is rewritten where it is, both names show the old bytes after.
TEST_P(KeptInodeFaults, LeaveTheOldContentUnderBothNames) {
    ZEM_NEED_SAMPLES();
    WaitReset reset;
    CopyingRewrites copying;
    TempDir dir;
    auto file = dir.copyOf("beets-image.wma");
    ASSERT_EQ(::link(file.c_str(), (dir / "link.wma").c_str()), 0);
    const auto original = readFile(file);
    auto editor = openEditor(file);
    ASSERT_EQ(addTitle(editor.get(), kLongTitle), S_OK);
    int calls = 0;
    zem::wmf::setFlushFaultHook([&](FlushStep step) { return step == GetParam().step && calls++ == GetParam().skip ? EIO : 0; });
    EXPECT_EQ(editor->Flush(), NS_E_FILE_WRITE);
    zem::wmf::setFlushFaultHook(nullptr);
    EXPECT_GT(calls, GetParam().skip) << "the step was never reached";
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"beets-image.wma", "link.wma"}));
    EXPECT_EQ(editor->Flush(), S_OK);
    EXPECT_EQ(readFile(dir / "link.wma"), readFile(file));
    EXPECT_NE(readFile(file), original);
}

INSTANTIATE_TEST_SUITE_P(Flush, KeptInodeFaults,
                         ::testing::Values(KeptInodeFault{"no_room_for_the_copy", FlushStep::CreateTemporary, 0},
                                           KeptInodeFault{"copy_cut_short", FlushStep::WriteTemporary, 0},
                                           KeptInodeFault{"copy_not_synced", FlushStep::SyncTemporary, 0},
                                           KeptInodeFault{"header_write", FlushStep::WriteKeepingInode, 0},
                                           KeptInodeFault{"data_write", FlushStep::WriteKeepingInode, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Flush, WhenTheOldContentCannotBePutBackAtOnceTheNextOpenPutsItBackFromTheJournal) {
    ZEM_NEED_SAMPLES();
    CopyingRewrites copying;
    WaitReset reset;
    TempDir dir;
    auto file = dir.copyOf("beets-image.wma");
    ASSERT_EQ(::link(file.c_str(), (dir / "link.wma").c_str()), 0);
    const auto original = readFile(file);
    auto editor = openEditor(file);
    ASSERT_EQ(addTitle(editor.get(), kLongTitle), S_OK);
    zem::wmf::setFlushFaultHook([](FlushStep step) {
        return step == FlushStep::WriteKeepingInode || step == FlushStep::RestoreInPlace ? EIO : 0;
    });
    EXPECT_EQ(editor->Flush(), NS_E_FILE_WRITE);
    zem::wmf::setFlushFaultHook(nullptr);
    const auto names = dir.entries();
    ASSERT_EQ(names.size(), 3u);
    const auto copy = std::find_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; });
    ASSERT_NE(copy, names.end());
    EXPECT_EQ(readFile(dir / *copy), original);
    // Until then the file reads as an interrupted rewrite; the next open puts the old content back.
    EXPECT_TRUE(zem::wmf::isMarkedIncomplete(readFile(file)));
    editor->Close();
    auto reopened = openEditor(file);
    ASSERT_TRUE(reopened);
    reopened->Close();
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(readFile(dir / "link.wma"), original);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"beets-image.wma", "link.wma"}));
}

// A header grown where it is that fails after the file was opened up, and cannot be undone at
// once either: the file stays marked, and the next open closes the gap and puts the old bytes back.
TEST(Flush, AGrowthThatCannotBeUndoneAtOnceIsUndoneByTheNextOpen) {
    ZEM_NEED_SAMPLES();
    WaitReset reset;
    TempDir dir;
    if (!opensUp(dir.path())) GTEST_SKIP() << "this file system cannot open a file up";
    auto file = dir.copyOf("beets-image.wma");
    ASSERT_EQ(::link(file.c_str(), (dir / "link.wma").c_str()), 0);
    const auto original = readFile(file);
    auto editor = openEditor(file);
    ASSERT_EQ(addTitle(editor.get(), kLongTitle), S_OK);
    zem::wmf::setFlushFaultHook([](FlushStep step) {
        return step == FlushStep::WriteKeepingInode || step == FlushStep::RestoreInPlace ? EIO : 0;
    });
    EXPECT_EQ(editor->Flush(), NS_E_FILE_WRITE);
    zem::wmf::setFlushFaultHook(nullptr);
    EXPECT_EQ(dir.entries().size(), 3u);
    EXPECT_TRUE(zem::wmf::isMarkedIncomplete(readFile(file)));
    EXPECT_GT(readFile(file).size(), original.size()) << "the file was not opened up";
    editor->Close();
    auto reopened = openEditor(file);
    ASSERT_TRUE(reopened);
    reopened->Close();
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(readFile(dir / "link.wma"), original);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"beets-image.wma", "link.wma"}));
}

}  // namespace
