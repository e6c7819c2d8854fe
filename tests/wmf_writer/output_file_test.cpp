// The finished file takes the target's place in one step: nothing planted
// beside the target is written through, a link to the target is written
// through as the user meant, and two writers of one name never mix their files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support.h"

using namespace writertest;

namespace {

constexpr const char* kProfile = "Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR";

// A file that can't be opened reads as an empty string, so a lost file also fails a comparison
// with known text.
std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Hidden names are listed too, which is how leftover temporaries show up. Sorting is needed
// because directory order is unspecified.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes a complete file in one go. The frame count is the rate times the seconds: 0.5 gives 22050
// frames of 4 bytes each.
HRESULT writeTone(const std::filesystem::path& file, double frequency, double seconds = 0.5) {
    auto profile = Runtime::get().stockProfile(kProfile);
    const auto pcm = sine(44100, 2, uint64_t(44100 * seconds), frequency, 0.5);
    return writeFile(profile.get(), file, pcm, 4, 44100, 4096);
}

// The planted link has the target's name with .partial added. The victim's text shows that nothing
// went through the link, and the listing shows that the link was neither replaced nor joined by
// another file.
TEST(OutputFile, ALinkPlantedAtTheOldTemporaryNameIsNotWrittenThrough) {
    TempDir dir;
    const auto victim = dir / "victim.txt";
    std::ofstream(victim) << "keep me";
    std::filesystem::create_symlink(victim, dir / "o.wma.partial");
    ASSERT_EQ(writeTone(dir / "o.wma", 440), S_OK);
    EXPECT_EQ(contentsOf(victim), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "o.wma.partial"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "o.wma"));
    EXPECT_FALSE(decodeWithReader(dir / "o.wma").empty());
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"o.wma", "o.wma.partial", "victim.txt"}));
}

// An encode killed while it writes leaves nothing beside its target; a leftover that a
// killed encode left where the file system has no unnamed files (an unheld hidden
// temporary of the target's name) goes with the next encode, one still held stays.
TEST(OutputFile, AKilledEncodeLeavesNothingBehind) {
    TempDir dir;
    const auto target = dir / "o.wma";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto profile = Runtime::get().stockProfile(kProfile);
        auto writer = Runtime::get().writer();
        if (FAILED(writer->SetProfile(profile.get())) || FAILED(writer->SetOutputFilename(wide(target).c_str())) ||
            FAILED(writer->BeginWriting()))
            _exit(2);
        const auto pcm = sine(44100, 2, 44100 * 20, 440, 0.5);
        zem::atl::ComPtr<INSSBuffer> sample;
        if (FAILED(writer->AllocateSample(DWORD(pcm.size()), sample.put()))) _exit(2);
        BYTE* bytes = nullptr;
        DWORD length = 0;
        sample->GetBufferAndLength(&bytes, &length);
        std::copy(pcm.begin(), pcm.end(), bytes);
        // The sample has been accepted but EndWriting never runs. SIGKILL can't be handled and
        // runs no destructors, so whatever cleans up here can't be code of the killed process.
        if (FAILED(writer->WriteSample(0, 0, 0, sample.get()))) _exit(2);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A setup failure in the child exits with 2 and is no death by signal, so it can't pass for a
    // killed encode.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the encode ended before it was killed";
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{});

    // Both names have the shape of a hidden temporary of o.wma; only the lock taken below tells
    // them apart.
    const auto stale = dir / ".o.wma.AbCdEfGh1234.partial";
    const auto held = dir / ".o.wma.HeldByAnother.partial";
    std::ofstream(stale) << "left by a killed encode";
    std::ofstream(held) << "still being written";
    const int holder = ::open(held.c_str(), O_RDWR);
    // Zeroed fields make the lock cover the whole file from its start. An open file description
    // lock belongs to this descriptor and not to the process, so it conflicts with another open of
    // the file even from the writer in this same process.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
    // The holder stays open during this encode, since closing it would release the lock and make
    // the held file look abandoned.
    ASSERT_EQ(writeTone(target, 440, 0.1), S_OK);
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{".o.wma.HeldByAnother.partial", "o.wma"}));
    ::close(holder);
}

TEST(OutputFile, ATargetThatIsALinkKeepsTheLinkAndReplacesWhatItLeadsTo) {
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    std::ofstream(dir / "real" / "song.wma") << "old";
    // The link's text is relative, so it has to be resolved from the link's folder and not from
    // the working directory.
    std::filesystem::create_symlink("real/song.wma", dir / "song.wma");
    ASSERT_EQ(writeTone(dir / "song.wma", 440), S_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "song.wma"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "song.wma"), "real/song.wma");
    EXPECT_FALSE(decodeWithReader(dir / "real" / "song.wma").empty());
    // The replacement left no temporary beside the real file either.
    EXPECT_EQ(entriesOf(dir / "real"), std::vector<std::string>{"song.wma"});
}

TEST(OutputFile, TheNewFileHasTheModeTheUmaskLeaves) {
    TempDir dir;
    // The umask belongs to the whole process, so it is put back before the first assertion, which
    // could otherwise return early and leave it changed for later tests.
    const mode_t old = ::umask(027);
    const HRESULT hr = writeTone(dir / "o.wma", 440, 0.1);
    ::umask(old);
    ASSERT_EQ(hr, S_OK);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "o.wma").c_str(), &info), 0);
    // Masking with 0777 drops the file type bits. A new file's 0666 less the umask 027 gives 0640.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(OutputFile, AFifoOrAFolderOfTheTargetNameIsRefusedAtOnce) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.wma").c_str(), 0600), 0);
    auto writer = Runtime::get().writer();
    // Opening a FIFO for writing can block until a reader appears, so the refusal has to come from
    // looking at the name, not from trying to write.
    EXPECT_EQ(writer->SetOutputFilename(wide(dir / "pipe.wma").c_str()), HRESULT_FROM_WIN32(5));
    // The link leads to a folder, so what it points at must be judged, not the link itself.
    std::filesystem::create_symlink(dir.path(), dir / "folder-link.wma");
    EXPECT_EQ(writer->SetOutputFilename(wide(dir / "folder-link.wma").c_str()), HRESULT_FROM_WIN32(5));
}

// Two processes write different tones into one name at the same moment; the
// file left is always one of them, whole.
TEST(OutputFile, TwoWritersOfOneNameLeaveOneWholeFile) {
    TempDir dir;
    const std::array<double, 2> tones{440, 660};
    std::array<std::vector<uint8_t>, 2> expected;
    for (size_t i = 0; i < tones.size(); ++i) {
        const auto reference = dir / ("reference" + std::to_string(i) + ".wma");
        ASSERT_EQ(writeTone(reference, tones[i]), S_OK);
        expected[i] = decodeWithReader(reference);
        // The references go away so that the rounds below can expect both.wma as the only entry.
        std::filesystem::remove(reference);
    }
    // If the two decodes were equal, a match would not tell which writer's file was left.
    ASSERT_NE(expected[0], expected[1]);
    const auto target = dir / "both.wma";
    int matched[2] = {0, 0};
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        std::array<pid_t, 2> children{};
        for (size_t i = 0; i < children.size(); ++i) {
            children[i] = fork();
            ASSERT_GE(children[i], 0);
            // The child leaves through _exit, so it neither removes the shared temporary folder
            // nor goes on running the parent's test.
            if (children[i] == 0) _exit(writeTone(target, tones[i]) == S_OK ? 0 : 1);
        }
        // Both children are waited for before the file is read, so the decode sees the final
        // state. From the second round on, the target already exists when they start.
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
        }
        const auto decoded = decodeWithReader(target);
        const bool first = decoded == expected[0];
        const bool second = decoded == expected[1];
        EXPECT_TRUE(first || second) << "round " << round << ": the file holds neither tone whole";
        matched[0] += first;
        matched[1] += second;
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"both.wma"}) << "round " << round;
    }
    // The references differ, so a round can add at most one to the sum; 20 is reached only if each
    // round left one whole tone.
    EXPECT_EQ(matched[0] + matched[1], kRounds);
}

}  // namespace
