// What zemwma writes: a whole new file renamed over the target at the end, or
// nothing. A failed run keeps the old file and leaves no temporary file; a
// target that is a symbolic link is written through; a file planted at a
// guessable name beside the target is never written; two runs into one target
// leave one whole result.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "support.h"

namespace zemwma::test {
namespace {

class OutputFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sources_ = new Folder;
        const Folder& f = *sources_;
        ASSERT_TRUE(ffmpeg("-f lavfi -i sine=f=440:d=2:sample_rate=44100 -ac 2", f / "a.wav"));
        ASSERT_TRUE(ffmpeg("-f lavfi -i sine=f=1000:d=3:sample_rate=44100 -ac 2", f / "b.wav"));
        ASSERT_EQ(zemwma(f.path(), "encode a.wav a.wma").status, 0);
        ASSERT_EQ(zemwma(f.path(), "encode b.wav b.wma").status, 0);
        ASSERT_EQ(zemwma(f.path(), "decode a.wma a-decoded.wav").status, 0);
        ASSERT_EQ(zemwma(f.path(), "decode b.wma b-decoded.wav").status, 0);
    }
    static void TearDownTestSuite() {
        delete sources_;
        sources_ = nullptr;
    }
    static fs::path source(const std::string& name) { return *sources_ / name; }
    static std::string decodedA() { return readText(source("a-decoded.wav")); }
    static std::string decodedB() { return readText(source("b-decoded.wav")); }

    static Folder* sources_;
    Folder dir_;
    std::string decode(const std::string& input, const std::string& out, const std::string& prefix = "") {
        const Outcome run = zemwma(dir_.path(), "decode " + quote(source(input)) + " " + out, prefix);
        return run.status == 0 ? std::string() : "status " + std::to_string(run.status) + ": " + run.err;
    }
};

Folder* OutputFiles::sources_ = nullptr;

TEST_F(OutputFiles, AnExistingTargetIsReplacedWholeAndNothingIsLeftBeside) {
    writeText(dir_ / "out.wav", "an older file, longer than nothing at all");
    ASSERT_EQ(decode("a.wma", "out.wav"), "");
    EXPECT_EQ(readText(dir_ / "out.wav"), decodedA());
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"out.wav"});
}

TEST_F(OutputFiles, TheModeComesFromTheUmask) {
    ASSERT_EQ(decode("a.wma", "out.wav", "umask 027;"), "");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "out.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(OutputFiles, ASymbolicLinkIsWrittenThroughAndStaysALink) {
    fs::create_directory(dir_ / "real");
    writeText(dir_ / "real" / "kept.wav", "old");
    fs::create_symlink("real/kept.wav", dir_ / "link.wav");
    ASSERT_EQ(decode("a.wma", "link.wav"), "");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.wav"));
    EXPECT_EQ(fs::read_symlink(dir_ / "link.wav"), "real/kept.wav");
    EXPECT_EQ(readText(dir_ / "real" / "kept.wav"), decodedA());
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"link.wav", "real"}));
}

TEST_F(OutputFiles, ALinkPlantedAtAGuessableNameIsNeverWritten) {
    writeText(dir_ / "victim.txt", "the victim's own text");
    for (const char* planted : {"out.wav.partial", "out.wav.tmp", ".out.wav.part", "out.wav~"})
        fs::create_symlink("victim.txt", dir_ / planted);
    ASSERT_EQ(decode("a.wma", "out.wav"), "");
    EXPECT_EQ(readText(dir_ / "victim.txt"), "the victim's own text");
    EXPECT_FALSE(fs::is_symlink(dir_ / "out.wav"));
    EXPECT_EQ(readText(dir_ / "out.wav"), decodedA());
}

TEST_F(OutputFiles, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    writeText(dir_ / "out.wav", "the old output");
    // Files may grow to 64 KiB only; the decoded file is larger. SIGXFSZ ignored: the write fails instead.
    const Outcome run = zemwma(dir_.path(), "decode " + quote(source("a.wma")) + " out.wav", "trap '' XFSZ; ulimit -f 64;");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("zemwma: out.wav: File too large"), std::string::npos) << run.err;
    EXPECT_EQ(readText(dir_ / "out.wav"), "the old output");
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"out.wav"});
}

TEST_F(OutputFiles, AFullFileSystemIsNamedAndKeepsTheOldFile) {
    // A file system of 64 KiB of its own, in a private mount namespace.
    if (shell("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no private mount namespace for a small file system";
    const std::string script = "mount -t tmpfs -o size=64k none " + quote(dir_.path()) + " && cd " + quote(dir_.path()) +
                               " && printf old >out.wav && ZEM_REGISTRY_FILE=" + quote(source("full.reg")) +
                               " " + quote(fs::path(std::getenv("ZEMWMA_BIN")) / "zemwma") + " decode " +
                               quote(source("a.wma")) + " out.wav 2>err.txt; echo $? >status.txt; ls -A >list.txt; " +
                               "cat out.wav >kept.txt; cp err.txt status.txt list.txt kept.txt " +
                               quote(sources_->path());
    // The run registers into a registry of its own among the sources, which go away with them.
    ASSERT_EQ(shell("unshare -rm sh -c " + quote(script)), 0);
    EXPECT_EQ(readText(source("status.txt")), "1\n");
    EXPECT_NE(readText(source("err.txt")).find("out.wav: No space left on device"), std::string::npos)
        << readText(source("err.txt"));
    EXPECT_EQ(readText(source("kept.txt")), "old");
    EXPECT_EQ(readText(source("list.txt")), "err.txt\nlist.txt\nout.wav\nstatus.txt\n");
}

// A tag write that must rewrite its file, and a registration, on a file system that is full:
// both fail naming the space (the reason of the write that failed, not a guess afterwards), the
// registration prints nothing as done, and nothing is left beside the files.
TEST_F(OutputFiles, AFullFileSystemIsNamedByTagWritesAndRegistration) {
    if (shell("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no private mount namespace for a small file system";
    const std::string zemwmaPath = quote(fs::path(std::getenv("ZEMWMA_BIN")) / "zemwma");
    // What the runs say goes beside the sources: the small file system has no room for it.
    const std::string out = quote(sources_->path()) + "/";
    const std::string script =
        "mount -t tmpfs -o size=256k none " + quote(dir_.path()) + " && cd " + quote(dir_.path()) + " && cp " +
        quote(source("a.wma")) + " song.wma && (dd if=/dev/zero of=filler bs=4096 2>/dev/null; true) && ZEM_REGISTRY_FILE=" +
        quote(source("full.reg")) + " " + zemwmaPath + " tags song.wma --set Comments=" + std::string(20000, 'c') +
        " >/dev/null 2>" + out + "full-tags.txt; echo $? >" + out + "full-status.txt; ZEM_REGISTRY_FILE=$PWD/new.reg " +
        zemwmaPath + " register >" + out + "full-registered.txt 2>" + out + "full-register.txt; echo $? >>" + out +
        "full-status.txt; ls -A >" + out + "full-list.txt";
    ASSERT_EQ(shell("unshare -rm sh -c " + quote(script)), 0);
    EXPECT_EQ(readText(source("full-status.txt")), "1\n1\n");
    EXPECT_NE(readText(source("full-tags.txt")).find("No space left on device"), std::string::npos)
        << readText(source("full-tags.txt"));
    EXPECT_NE(readText(source("full-register.txt")).find("No space left on device"), std::string::npos)
        << readText(source("full-register.txt"));
    EXPECT_EQ(readText(source("full-registered.txt")), "");
    EXPECT_EQ(readText(source("full-list.txt")),
              "filler\nnew.reg.lock\nsong.wma\n");
}

// Standard output gathers small reads before it writes: every frame still arrives in order, and a
// write that fails is named and fails the run, also when it fails only at the end.
TEST_F(OutputFiles, StandardOutputTakesEveryFrameAndNamesAFailedWrite) {
    const std::string decode = "decode " + quote(source("a.wma")) + " -";
    const Outcome whole = zemwma(dir_.path(), decode + " --block 4096");
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(whole.out.size(), 300'000u);
    for (const char* block : {"1", "3", "1000"}) {
        const Outcome run = zemwma(dir_.path(), decode + " --block " + block);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out == whole.out) << "--block " << block << ": " << run.out.size() << " bytes";
    }
    for (const char* frames : {"", " --frames 10"}) {
        const std::string program = quote(fs::path(std::getenv("ZEMWMA_BIN")) / "zemwma");
        const int status = shell("cd " + quote(dir_.path()) + " && " + program + " " + decode + " --block 1" + frames +
                                 " >/dev/full 2>err.txt");
        EXPECT_NE(status, 0) << frames;
        EXPECT_NE(readText(dir_ / "err.txt").find("standard output: No space left on device"), std::string::npos)
            << frames << ": " << readText(dir_ / "err.txt");
    }
}

TEST_F(OutputFiles, TwoRunsIntoOneTargetLeaveOneWholeResult) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::thread first([&] { decode("a.wma", "same.wav"); });
        std::thread second([&] { decode("b.wma", "same.wav"); });
        first.join();
        second.join();
        const std::string result = readText(dir_ / "same.wav");
        EXPECT_TRUE(result == decodedA() || result == decodedB()) << result.size() << " bytes";
        EXPECT_EQ(dir_.entries(), std::vector<std::string>{"same.wav"});
    }
}

TEST_F(OutputFiles, TheExtensionChoosesTheFormat) {
    ASSERT_EQ(decode("a.wma", "out.FLAC"), "");
    ASSERT_EQ(decode("a.wma", "out.ogg"), "");
    EXPECT_EQ(probe(dir_ / "out.FLAC", "stream=codec_name"), "flac");
    EXPECT_EQ(probe(dir_ / "out.ogg", "stream=codec_name"), "vorbis");
    // FLAC is lossless: the same samples as the WAV file.
    const fs::path flacPcm = dir_ / "flac.raw", wavPcm = dir_ / "wav.raw";
    ASSERT_TRUE(ffmpeg("-i " + quote(dir_ / "out.FLAC") + " -f s16le", flacPcm));
    ASSERT_TRUE(ffmpeg("-i " + quote(source("a-decoded.wav")) + " -f s16le", wavPcm));
    EXPECT_EQ(readText(flacPcm), readText(wavPcm));
    EXPECT_NEAR(std::stod(probe(dir_ / "out.ogg", "stream=duration")), 2.0, 0.1);
}

TEST_F(OutputFiles, ProfilesAreChosenByNumberAndByAnyCaseStartOfTheName) {
    const Outcome listing = zemwma(dir_.path(), "profiles");
    ASSERT_EQ(listing.status, 0);
    const size_t line = listing.out.find("\n1\t");
    ASSERT_NE(line, std::string::npos) << listing.out;
    const std::string second = listing.out.substr(line + 3, listing.out.find('\n', line + 1) - line - 3);
    for (const std::string& choice : {std::string("1"), second, std::string("pcm 44 kHz, 16 bit, st")}) {
        SCOPED_TRACE(choice);
        const Outcome run = zemwma(dir_.path(), "encode " + quote(source("a.wav")) + " out.wma --profile " + quote(choice));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string named = choice == "pcm 44 kHz, 16 bit, st" ? "PCM 44 kHz, 16 bit, stereo" : second;
        EXPECT_NE(run.out.find("encoded with \"" + named + "\""), std::string::npos) << run.out;
    }
}

TEST_F(OutputFiles, DemoLeavesNothingInTheTemporaryDirectoryAndMakesItsOutFolder) {
    fs::create_directory(dir_ / "tmp");
    const Outcome run = zemwma(dir_.path(), "demo", "TMPDIR=" + quote(dir_ / "tmp"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    const Outcome kept = zemwma(dir_.path(), "demo --out new/folder");
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_TRUE(fs::is_regular_file(dir_ / "new" / "folder" / "demo.wma"));
}

}  // namespace
}  // namespace zemwma::test
