// A rewrite killed (SIGKILL, as kill -9 does) before any of its steps leaves, for
// every name of the file, the old file or the new one, or a file that the next open
// puts back from its journal; the audio is whole either way, and nothing of the
// rewrite stays beside the file after that open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
};

class KilledRewrites : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledRewrites, LeaveTheOldOrTheNewFileAndNothingBeside) {
    ZEM_NEED_SAMPLES();
    const KillCase& kase = GetParam();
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
                         ::testing::Values(KillCase{"replacing", false, false}, KillCase{"keeping_the_inode", true, false},
                                           KillCase{"keeping_the_inode_read_first", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
