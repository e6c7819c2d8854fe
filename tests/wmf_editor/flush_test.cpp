// A flush stores the new header in place when it fits and through a new file
// otherwise; whatever fails on the way, the original file stays byte-identical.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "metadata/header_store.h"
#include "module/diagnostics.h"
#include "support.h"
#include "sample_files.h"

using namespace editortest;
using zem::wmf::FlushStep;

namespace {

// Larger than any sample's padding, so the header must grow.
const std::u16string kLongTitle(20000, u'L');

struct HookReset {
    ~HookReset() { zem::wmf::setFlushFaultHook(nullptr); }
};

ino_t inodeOf(const std::filesystem::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
}

HRESULT setTitle(IWMMetadataEditor* editor, const std::u16string& title) {
    auto info = headerInfo(editor);
    WORD language = 0, count = 1, index = 0;
    if (FAILED(info->GetAttributeIndices(0, u"Title", &language, &index, &count)) || count != 1)
        return addString(info.get(), 0, u"WM/SubTitle", title);
    return info->ModifyAttribute(0, index, WMT_TYPE_STRING, 0, reinterpret_cast<const BYTE*>(title.data()),
                                 DWORD(title.size() * 2));
}

TEST(Flush, ASmallEditIsWrittenInPlaceAndALargeOneThroughANewFileWithThePermissions) {
    ZEM_NEED_SAMPLES();
    CopyingRewrites copying;
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    ::chmod(file.c_str(), 0640);
    const auto original = readFile(file);
    const ino_t inode = inodeOf(file);

    auto editor = openEditor(file);
    ASSERT_EQ(setTitle(editor.get(), u"short"), S_OK);
    ASSERT_EQ(editor->Flush(), S_OK);
    EXPECT_EQ(inodeOf(file), inode);
    EXPECT_EQ(readFile(file).size(), original.size());

    ASSERT_EQ(setTitle(editor.get(), kLongTitle), S_OK);
    ASSERT_EQ(editor->Flush(), S_OK);
    ASSERT_EQ(editor->Close(), S_OK);
    EXPECT_NE(inodeOf(file), inode);
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"mutagen-silence-1.wma"});

    auto header = std::get<zem::wmf::HeaderStore>(zem::wmf::HeaderStore::open(file)).header();
    EXPECT_EQ(header.fileProperties().fileSize, uint64_t(st.st_size));
    auto probed = probe(file);
    ASSERT_FALSE(probed.is_null());
    EXPECT_EQ(probed["format"]["tags"]["title"], utf8(kLongTitle));
    EXPECT_EQ(std::stoll(probed["format"]["size"].get<std::string>()), st.st_size);

    // The rewrite left room: the next edit is made in place again.
    const ino_t rewritten = inodeOf(file);
    auto again = openEditor(file);
    ASSERT_EQ(setTitle(again.get(), kLongTitle + u"+"), S_OK);
    ASSERT_EQ(again->Flush(), S_OK);
    EXPECT_EQ(inodeOf(file), rewritten);
}

// Where the file system can open a file up, a header that outgrows its room grows where it is:
// the same inode, whole blocks more, the data after it as it was, room left for the next edit.
TEST(Flush, ALargeEditGrowsTheHeaderWhereItIsWhereTheFileSystemOpensFilesUp) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    if (!opensUp(dir.path())) GTEST_SKIP() << "this file system cannot open a file up";
    const std::string name = "mutagen-silence-1.wma";
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "with a second name" : "with one name");
        auto file = dir.copyOf(name);
        if (linked) {
            ASSERT_EQ(::link(file.c_str(), (dir / "link.wma").c_str()), 0);
        }
        const auto original = readFile(file);
        const uint64_t oldHeader = std::get<zem::wmf::HeaderStore>(zem::wmf::HeaderStore::open(file)).headerSize();
        const ino_t inode = inodeOf(file);
        auto editor = openEditor(file);
        ASSERT_EQ(setTitle(editor.get(), kLongTitle), S_OK);
        ASSERT_EQ(editor->Flush(), S_OK);
        ASSERT_EQ(editor->Close(), S_OK);
        EXPECT_EQ(inodeOf(file), inode);
        EXPECT_EQ(dir.entries().size(), linked ? 2u : 1u);
        const auto grown = readFile(file);
        if (linked) {
            EXPECT_EQ(readFile(dir / "link.wma"), grown);
        }
        ASSERT_GT(grown.size(), original.size());
        EXPECT_EQ((grown.size() - original.size()) % 4096, 0u);
        const uint64_t newHeader = std::get<zem::wmf::HeaderStore>(zem::wmf::HeaderStore::open(file)).headerSize();
        EXPECT_EQ(newHeader - oldHeader, grown.size() - original.size());
        EXPECT_TRUE(std::equal(original.begin() + std::ptrdiff_t(oldHeader), original.end(),
                               grown.begin() + std::ptrdiff_t(newHeader), grown.end()))
            << "the data after the header moved on unchanged";
        auto probed = probe(file);
        ASSERT_FALSE(probed.is_null());
        EXPECT_EQ(probed["format"]["tags"]["title"], utf8(kLongTitle));
        EXPECT_EQ(std::stoll(probed["format"]["size"].get<std::string>()), std::ptrdiff_t(grown.size()));

        auto again = openEditor(file);
        ASSERT_EQ(setTitle(again.get(), kLongTitle + u"+"), S_OK);
        ASSERT_EQ(again->Flush(), S_OK);
        ASSERT_EQ(again->Close(), S_OK);
        EXPECT_EQ(readFile(file).size(), grown.size()) << "the next edit is made in place";
        std::filesystem::remove(file);
        std::filesystem::remove(dir / "link.wma");
    }
}

// Where opening the file up is refused after all, the file is rewritten as elsewhere.
TEST(Flush, AGapTheFileSystemRefusesGivesARewrite) {
    ZEM_NEED_SAMPLES();
    HookReset reset;
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    const ino_t inode = inodeOf(file);
    auto editor = openEditor(file);
    ASSERT_EQ(setTitle(editor.get(), kLongTitle), S_OK);
    zem::wmf::setFlushFaultHook([](FlushStep step) { return step == FlushStep::OpenGap ? EOPNOTSUPP : 0; });
    ASSERT_EQ(editor->Flush(), S_OK);
    ASSERT_EQ(editor->Close(), S_OK);
    EXPECT_NE(inodeOf(file), inode);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"mutagen-silence-1.wma"});
    EXPECT_EQ(probe(file)["format"]["tags"]["title"], utf8(kLongTitle));
}

struct FaultCase {
    const char* label;
    FlushStep step;
    int skip;  // calls of that step that succeed before the failing one
    bool grow;
    int error;
    bool opensUp;  // the header grows where it is
};

class InjectedFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InjectedFault, LeavesTheOriginalByteIdenticalAndNothingBeside) {
    ZEM_NEED_SAMPLES();
    const auto& c = GetParam();
    HookReset reset;
    std::optional<CopyingRewrites> copying;
    if (!c.opensUp) copying.emplace();
    TempDir probeDir;
    if (c.opensUp && !opensUp(probeDir.path())) GTEST_SKIP() << "this file system cannot open a file up";
    // One file with its padding at the top level, one with it inside the Header Extension or none at all.
    const std::string other = c.grow ? "beets-image.wma" : "beets-full.wma";
    for (const std::string& name : {std::string("mutagen-silence-1.wma"), other}) {
        TempDir dir;
        auto file = dir.copyOf(name);
        const auto original = readFile(file);
        auto editor = openEditor(file);
        ASSERT_EQ(setTitle(editor.get(), c.grow ? kLongTitle : u"x"), S_OK);
        int calls = 0;
        zem::wmf::setFlushFaultHook([&](FlushStep step) { return step == c.step && calls++ == c.skip ? c.error : 0; });
        EXPECT_EQ(editor->Flush(), NS_E_FILE_WRITE) << name;
        zem::wmf::setFlushFaultHook(nullptr);
        EXPECT_GT(calls, c.skip) << "the step was never reached";
        EXPECT_EQ(readFile(file), original) << name;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
        // The edit is still there to be flushed once the trouble is gone.
        EXPECT_EQ(editor->Flush(), S_OK);
        EXPECT_NE(readFile(file), original);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flush, InjectedFault,
    ::testing::Values(FaultCase{"torn_write_in_place", FlushStep::WriteInPlace, 0, false, EIO, false},
                      FaultCase{"read_only_directory", FlushStep::CreateTemporary, 0, true, EACCES, false},
                      FaultCase{"no_space_for_the_header", FlushStep::WriteTemporary, 0, true, ENOSPC, false},
                      FaultCase{"no_space_for_the_data", FlushStep::WriteTemporary, 1, true, ENOSPC, false},
                      FaultCase{"permissions", FlushStep::CopyPermissions, 0, true, EPERM, false},
                      FaultCase{"sync", FlushStep::SyncTemporary, 0, true, EIO, false},
                      FaultCase{"rename", FlushStep::Rename, 0, true, EXDEV, false},
                      // Growing where it is: every step up to the marker's bytes, the gap opened or not.
                      FaultCase{"grow_no_journal", FlushStep::CreateTemporary, 0, true, EACCES, true},
                      FaultCase{"grow_journal_cut_short", FlushStep::WriteTemporary, 0, true, ENOSPC, true},
                      FaultCase{"grow_journal_not_synced", FlushStep::SyncTemporary, 0, true, EIO, true},
                      FaultCase{"grow_journal_not_named", FlushStep::PublishJournal, 0, true, EIO, true},
                      FaultCase{"grow_not_marked", FlushStep::MarkIncomplete, 0, true, EIO, true},
                      FaultCase{"grow_no_space_for_the_gap", FlushStep::OpenGap, 0, true, ENOSPC, true},
                      FaultCase{"grow_header_write", FlushStep::WriteKeepingInode, 0, true, EIO, true},
                      FaultCase{"grow_header_sync", FlushStep::SyncKeepingInode, 0, true, EIO, true},
                      FaultCase{"grow_unmark", FlushStep::Unmark, 0, true, EIO, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A process that dies in the middle of a rewrite leaves the old file under its name.
TEST(Flush, InterruptedRewriteLeavesTheOriginal) {
    ZEM_NEED_SAMPLES();
    CopyingRewrites copying;
    for (FlushStep step : {FlushStep::WriteTemporary, FlushStep::SyncTemporary, FlushStep::Rename}) {
        TempDir dir;
        auto file = dir.copyOf("mutagen-silence-2.wma");
        const auto original = readFile(file);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto editor = openEditor(file);
            if (!editor || FAILED(setTitle(editor.get(), kLongTitle))) ::_exit(2);
            zem::wmf::setFlushFaultHook([step](FlushStep now) {
                if (now == step) ::_exit(9);
                return 0;
            });
            editor->Flush();
            ::_exit(3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 9);
        EXPECT_EQ(readFile(file), original);
    }
}

TEST(Flush, AFileChangedSinceOpenIsNotOverwritten) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto file = dir.copyOf("mutagen-silence-1.wma");
    auto editor = openEditor(file);
    ASSERT_EQ(setTitle(editor.get(), u"mine"), S_OK);
    { std::ofstream(file, std::ios::binary | std::ios::app) << "x"; }
    const auto theirs = readFile(file);
    EXPECT_EQ(editor->Flush(), NS_E_FILE_WRITE);
    EXPECT_EQ(readFile(file), theirs);
}

// A real file system that runs out of space, where one can be mounted.
TEST(Flush, NoSpaceLeftOnAFullFileSystem) {
    ZEM_NEED_SAMPLES();
    TempDir dir;
    auto mountPoint = dir / "small";
    std::filesystem::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=160k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{mountPoint};

    auto file = mountPoint / "song.wma";
    std::filesystem::copy_file(sample("taglib-lossless.wma"), file);
    const auto original = readFile(file);
    {
        // Fill what is left, so that a second copy of the file cannot be written.
        std::ofstream filler(mountPoint / "filler", std::ios::binary);
        std::vector<char> block(4096, 0);
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {}
    }
    auto editor = openEditor(file);
    ASSERT_TRUE(editor);
    ASSERT_EQ(setTitle(editor.get(), kLongTitle), S_OK);
    EXPECT_EQ(editor->Flush(), NS_E_FILE_WRITE);
    // The runtime keeps the reason of the write that failed for its host.
    const std::string reason = ZemRuntimeLastReason();
    EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
    EXPECT_NE(reason.find(mountPoint.string()), std::string::npos) << reason;
    editor->Close();
    EXPECT_EQ(readFile(file), original);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "song.wma"}));
}

}  // namespace

namespace {

// A header the reader would refuse (here: one without its File Properties object, as a
// faulty render could leave it) is never stored, neither in place nor through a new file.
TEST(Flush, AHeaderThatDoesNotParseBackIsNotWritten) {
    ZEM_NEED_SAMPLES();
    for (const bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "through a new file" : "in place");
        TempDir dir;
        auto file = dir.copyOf("mutagen-silence-1.wma");
        const auto original = readFile(file);
        auto store = std::get<zem::wmf::HeaderStore>(zem::wmf::HeaderStore::open(file));
        auto header = store.header();
        std::erase_if(header.objects,
                      [](const auto& object) { return std::holds_alternative<zem::asf::FileProperties>(object); });
        if (grow) header.objects.push_back(zem::asf::RawObject{zem::asf::Guid{}, std::vector<uint8_t>(200000, 7)});
        auto outcome = store.replaceHeader(std::move(header));
        const auto* error = std::get_if<zem::wmf::FlushError>(&outcome);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->problem, zem::wmf::FlushProblem::Unreadable) << error->message;
        EXPECT_EQ(readFile(file), original);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"mutagen-silence-1.wma"});
    }
}

}  // namespace
