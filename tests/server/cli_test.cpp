/*
 * Runs the built zemwma program in child processes and checks its exit status, its two output
 * streams and the registry file it leaves. A test makes a PrivateRegistry and hands it to
 * Zemwma(), which names that file in the child's environment, so runs given the same object see
 * each other's changes. The table covers one command at a time, with an optional command before
 * it. The last test forks its children itself, and they inherit the registry path from the test
 * program's environment.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "module_host.h"

namespace {

using zem::test::PrivateRegistry;
using zem::test::ReadFileBytes;

// A status of -1 means that the shell could not be started or did not exit normally.
struct CliRun {
    int status = -1;
    std::string out, err;
};

// Runs build/bin/zemwma with `args` against the registry file of this test.
CliRun Zemwma(const std::string& args, const PrivateRegistry& registry) {
    const char* bin = std::getenv("ZEMWMA_BIN");
    const std::string folder = bin && *bin ? bin : ".";
    const std::string out = registry.Path() + ".out", err = registry.Path() + ".err";
    // The paths are in single quotes, while args goes in bare so that the shell splits it into
    // words; a caller with a path in args quotes it itself. Input comes from /dev/null, so a
    // command that reads cannot hang the test.
    const std::string command = "ZEM_REGISTRY_FILE='" + registry.Path() + "' '" + folder + "/zemwma' " + args +
                                " >'" + out + "' 2>'" + err + "' </dev/null";
    CliRun run;
    const int raw = std::system(command.c_str());
    // system() gives a wait status, not an exit code: on Linux an exit with 1 arrives as 256 and
    // becomes 1 here.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFileBytes(out);
    run.err = ReadFileBytes(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

// An empty text list checks nothing. Each text is sought as a substring, so "FileVersion: 3.0.0."
// matches whatever build number follows.
struct CliCase {
    const char* what;
    const char* setup;  // a command run first, or nullptr
    const char* args;
    bool succeeds;
    std::vector<std::string> outContains;
    std::vector<std::string> errContains;
};

const CliCase kCliCases[] = {
    {"help", nullptr, "--help", true, {"Usage: zemwma", "register", "unregister", "demo"}, {}},
    {"version", nullptr, "--version", true,
     {"zemwma 3.0.0", "ZemAudioFileWMA3 Module", "FileVersion: 3.0.0.", "ZemAudioFileWMA3   ActiveX DLL",
      "OriginalFilename: ZemAudioFileWMA3.dll", "ZemAudioCompress3.so", "ProductName: ZemAudioCompress3 Module",
      "wmvcore.so", "no version record"},
     {}},
    {"register", nullptr, "register", true, {"registered ", "/ZemAudioFileWMA3.so"}, {}},
    {"unregister after register", "register", "unregister", true, {"unregistered ", "/ZemAudioFileWMA3.so"}, {}},
    {"demo on an empty registry registers first", nullptr, "demo", true,
     {"ZemAudioFileWMA3.AudioInfo.1", "{EE43AA29-34F0-4D7C-B176-42D543CD7758}", "SampleRate    0",
      "Duration      0 (VT_I8)", "FormatString  \"WMA:  Channels 0 ( ), \"", "BlockAlign    1", "CompressRate  1",
      "Position      0 (VT_I8)", "ChannelsMask  0x0"},
     {}},
    {"demo after unregister", "unregister", "demo", true, {"FormatString"}, {}},
    {"unknown command", nullptr, "no-such-command", false, {}, {"no-such-command"}},
    {"no command", nullptr, "", false, {}, {"no command"}},
};

class ZemwmaCommand : public ::testing::TestWithParam<CliCase> {
protected:
    // GoogleTest makes a new fixture for each table row, so a row starts without a registry and
    // only its own setup command can fill it.
    PrivateRegistry registry_;
};

TEST_P(ZemwmaCommand, ExitStatusAndText) {
    const CliCase& c = GetParam();
    if (c.setup) {
        // A failed setup ends the test here, as the result of the main command would then mean
        // nothing.
        ASSERT_EQ(Zemwma(c.setup, registry_).status, 0) << c.setup;
    }
    const CliRun run = Zemwma(c.args, registry_);
    EXPECT_EQ(run.status == 0, c.succeeds) << "status " << run.status << "\n" << run.err;
    for (const std::string& text : c.outContains)
        EXPECT_NE(run.out.find(text), std::string::npos) << "missing \"" << text << "\" in:\n" << run.out;
    for (const std::string& text : c.errContains)
        EXPECT_NE(run.err.find(text), std::string::npos) << "missing \"" << text << "\" in:\n" << run.err;
    // A command that succeeds must also keep standard error empty, so a stray warning fails the
    // row.
    if (c.succeeds) {
        EXPECT_EQ(run.err, "");
    }
}

// Test names may hold only letters, digits and underscores: "demo after unregister" becomes
// demo_after_unregister. Two rows must not end up with the same name.
INSTANTIATE_TEST_SUITE_P(Table, ZemwmaCommand, ::testing::ValuesIn(kCliCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(ZemwmaRegistry, RegisterWritesTheRegistryThatDemoThenUses) {
    PrivateRegistry registry;
    ASSERT_EQ(Zemwma("register", registry).status, 0);
    const std::string afterRegister = registry.Bytes();
    // Sixteen characters in UTF-16LE make 32 bytes. The length is passed because the zero bytes
    // would otherwise end the text at once, and the zero before the 3 is written \000 so that the
    // digit is not read as part of the escape.
    EXPECT_NE(afterRegister.find("Z\0e\0m\0A\0u\0d\0i\0o\0F\0i\0l\0e\0W\0M\0A\0003\0", 0, 32), std::string::npos);
    // Already registered: demo leaves the file as it is.
    ASSERT_EQ(Zemwma("demo", registry).status, 0);
    EXPECT_EQ(registry.Bytes(), afterRegister);
}

TEST(ZemwmaRegistry, ADamagedRegistryIsAnErrorOnStandardError) {
    PrivateRegistry registry;
    std::ofstream(registry.Path(), std::ios::binary) << "garbage\n";
    const CliRun run = Zemwma("register", registry);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("zemwma: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(registry.Path()), std::string::npos) << run.err;
    // The failed command must not replace the file, even though it cannot read it.
    EXPECT_EQ(registry.Bytes(), "garbage\n");
}

// Zemwma processes started together on a registry that does not exist yet, as first runs of
// several programs at once are: every one succeeds and the registry ends as one registration
// writes it.
TEST(ZemwmaRegistry, FirstRunsStartedTogetherAllSucceed) {
    constexpr int kProcesses = 8, kRounds = 2;
    PrivateRegistry registry;
    ASSERT_EQ(Zemwma("register", registry).status, 0);
    // One process working alone sets the bytes that every round is compared with.
    const std::string registered = registry.Bytes();
    const std::string folder = registry.Path() + ".demo";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(Zemwma("demo --out '" + folder + "'", registry).status, 0);
    const char* bin = std::getenv("ZEMWMA_BIN");
    const std::string zemwma = std::string(bin && *bin ? bin : ".") + "/zemwma";
    const std::string file = folder + "/demo.wma";
    for (int round = 0; round < kRounds; ++round) {
        // Each round starts without a registry file, so all the children meet the first-run case.
        std::remove(registry.Path().c_str());
        // The pipe is a starting gate: nothing is written to it, and the children wait in read()
        // until the last write end is closed.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            const std::string err = folder + "/err" + std::to_string(i);
            const pid_t pid = ::fork();
            // The child must close its own copy of the write end, or its read() would never see
            // the end of the pipe.
            if (pid == 0) {
                ::close(gate[1]);
                char c;
                while (::read(gate[0], &c, 1) > 0) {
                }
                // _exit() leaves without flushing stdio buffers copied from the parent. Status 126
                // means the redirection failed and 127 that the program could not be started.
                if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
                ::execl(zemwma.c_str(), zemwma.c_str(), "info", file.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        // Every child is waited for before the registry is read, so no writer is still at work.
        for (int i = 0; i < kProcesses; ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "round " << round << " process " << i << ": " << ReadFileBytes(folder + "/err" + std::to_string(i));
        }
        EXPECT_EQ(registry.Bytes(), registered) << "round " << round;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
