// A rewrite killed (SIGKILL, as kill -9 does) before any of its steps leaves, for
// every name of the file, the old file or the new one, or a file that the next open
// puts back from its journal; the audio is whole either way, and nothing of the
// rewrite stays beside the file after that open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "metadata/header_store.h"
#include "module/rewrite_journal.h"
#include "sample_files.h"
#include "support.h"

using namespace editortest;
using zem::wmf::FlushStep;

namespace {

const std::u16string kLongTitle(20000, u'L');

std::vector<uint8_t> afterHeader(const std::vector<uint8_t>& file, const std::filesystem::path& path) {
    auto store = zem::wmf::HeaderStore::open(path);
    if (!std::holds_alternative<zem::wmf::HeaderStore>(store)) return {};
    const size_t size = std::get<zem::wmf::HeaderStore>(store).headerSize();
    return std::vector<uint8_t>(file.begin() + std::ptrdiff_t(size), file.end());
}

// Runs the rewrite in a child that kills itself before hook call number `killAt`.
// True when it was killed; false when it finished first.
bool rewriteKilledAt(const std::filesystem::path& file, int killAt) {
    const pid_t child = ::fork();
    if (child == 0) {
        int calls = 0;
        zem::wmf::setFlushFaultHook([&](FlushStep) {
            if (calls++ == killAt) ::raise(SIGKILL);
            return 0;
        });
        auto editor = openEditor(file);
        if (!editor || addString(headerInfo(editor.get()).get(), 0, u"WM/SubTitle", kLongTitle) != S_OK) ::_exit(2);
        ::_exit(editor->Flush() == S_OK ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the rewrite failed without being killed";
    return false;
}

struct KillCase {
    const char* label;
    bool linked;
    bool readFirst;  // the next open is a reader's, which only rolls back
    bool opensUp;    // the header grows where it is, else the file is copied
};

class KilledRewrites : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledRewrites, LeaveTheOldOrTheNewFileAndNothingBeside) {
    ZEM_NEED_SAMPLES();
    const KillCase& kase = GetParam();
    std::optional<CopyingRewrites> copying;
    if (!kase.opensUp) copying.emplace();
    if (kase.opensUp) {
        TempDir probe;
        if (!opensUp(probe.path())) GTEST_SKIP() << "this file system cannot open a file up";
    }
    int killed = 0;
    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE("killed before hook call " + std::to_string(killAt));
        TempDir dir;
        auto file = dir.copyOf("beets-image.wma");
        if (kase.linked) {
            ASSERT_EQ(::link(file.c_str(), (dir / "link.wma").c_str()), 0);
        }
        const auto names = dir.entries();
        const auto original = readFile(file);
        const auto originalData = afterHeader(original, file);
        ASSERT_FALSE(originalData.empty());
        if (!rewriteKilledAt(file, killAt)) break;
        ++killed;

        if (kase.readFirst) {
            std::string message;
            const auto recovery = zem::wmf::recoverInterruptedRewrite(file, message);
            EXPECT_NE(recovery, zem::wmf::Recovery::Failed) << message;
            EXPECT_NE(recovery, zem::wmf::Recovery::InProgress) << message;
        }
        // The next edit's open: it rolls back what is still marked and removes what was left.
        auto editor = openEditor(file);
        ASSERT_TRUE(editor) << "the file no longer opens";
        const auto title = stringAttribute(headerInfo(editor.get()).get(), u"WM/SubTitle");
        editor->Close();
        const auto now = readFile(file);
        if (now != original) {
            EXPECT_EQ(title, kLongTitle) << "neither the old file nor the new one";
        }
        EXPECT_EQ(afterHeader(now, file), originalData) << "the audio is not whole";
        EXPECT_EQ(dir.entries(), names);
        if (kase.linked) {
            EXPECT_EQ(readFile(dir / "link.wma"), now);
        }
    }
    EXPECT_GE(killed, 5) << "too few points of the rewrite were reached";
}

INSTANTIATE_TEST_SUITE_P(Flush, KilledRewrites,
                         ::testing::Values(KillCase{"replacing", false, false, false},
                                           KillCase{"keeping_the_inode", true, false, false},
                                           KillCase{"keeping_the_inode_read_first", true, true, false},
                                           KillCase{"growing_in_place", false, false, true},
                                           KillCase{"growing_in_place_linked_read_first", true, true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// What a power loss can leave of a header grown where it is: the gap opened where it was meant
// to be but not yet noted in the journal, opened only in part (the file system had moved only
// the later data on: the stretch without data lies further on), or noted and partly filled with
// the new header. The next open puts the old bytes back in each case.
struct GapCase {
    const char* label;
    uint64_t gapAtUnit;  // where the file holds the gap, in units after the one it was meant for
    bool noted;
    bool headerWritten;
};

class InterruptedGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(InterruptedGaps, AreClosedWhereTheFileHoldsThem) {
    const GapCase& c = GetParam();
    namespace files = zem::wmf::files;
    TempDir dir;
    if (!opensUp(dir.path())) GTEST_SKIP() << "this file system cannot open a file up";
    const auto file = dir / "song.wma";
    std::vector<uint8_t> original(64 * 1024);
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 7 + i / 251);
    { std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(original.data()), std::streamsize(original.size())); }

    files::Fd fd = files::kNoFile;
    ASSERT_EQ(files::openExisting(file, files::Access::ReadWrite, fd), 0);
    files::Status st;
    ASSERT_EQ(files::status(fd, st), 0);
    uint64_t unit = 0;
    ASSERT_EQ(files::rangeUnit(fd, unit), 0);
    const uint64_t offset = 2 * unit;
    {
        zem::wmf::RewriteJournal journal;
        ASSERT_EQ(journal.create(file, st.id), 0);
        ASSERT_EQ(journal.recordGap({original.size(), offset, unit}, std::span(original).first(size_t(offset))), 0);
        ASSERT_EQ(files::sync(journal.fd()), 0);
        ASSERT_EQ(journal.publish(), 0);
        ASSERT_EQ(journal.mark(fd), 0);
        ASSERT_EQ(files::insertRange(fd, offset + c.gapAtUnit * unit, unit), 0);
        if (c.noted) {
            ASSERT_EQ(journal.noteGapOpened(), 0);
        }
        if (c.headerWritten) {
            const std::vector<uint8_t> header(size_t(offset + unit / 2), 0x5A);
            ASSERT_EQ(files::writeFully(fd, journal.markerSize(), std::span(header).subspan(journal.markerSize())), 0);
        }
        journal.keep();
    }
    files::close(fd);
    ASSERT_TRUE(zem::wmf::isMarkedIncomplete(readFile(file)));

    std::string message;
    EXPECT_EQ(zem::wmf::recoverInterruptedRewrite(file, message), zem::wmf::Recovery::RolledBack) << message;
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.wma"});
}

INSTANTIATE_TEST_SUITE_P(Flush, InterruptedGaps,
                         ::testing::Values(GapCase{"opened_not_noted", 0, false, false},
                                           GapCase{"opened_in_part", 3, false, false},
                                           GapCase{"noted_and_partly_written", 0, true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
