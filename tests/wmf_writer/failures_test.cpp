// A file that cannot be finished is reported and never left looking complete.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support.h"

using namespace writertest;
using zem::atl::ComPtr;

namespace {

constexpr const char* kProfile = "Windows Media Audio 2 128 kbps, 44 kHz, stereo CBR";

// The name is judged when it is set, before a profile is chosen or writing begins. Win32 code 3 is
// path not found, for the missing parent; code 5 is access denied, for a name that is itself a
// folder.
TEST(WriterFailures, MissingFolderIsRefusedAtTheFileName) {
    TempDir dir;
    auto writer = Runtime::get().writer();
    EXPECT_EQ(writer->SetOutputFilename(wide(dir / "no-such-folder" / "out.wma").c_str()), HRESULT_FROM_WIN32(3));
    EXPECT_EQ(writer->SetOutputFilename(wide(dir.path()).c_str()), HRESULT_FROM_WIN32(5));
    EXPECT_EQ(writer->SetOutputFilename(u""), E_INVALIDARG);
}

TEST(WriterFailures, FolderRemovedWhileWritingFailsEndWriting) {
    TempDir dir;
    const auto folder = dir / "going";
    std::filesystem::create_directory(folder);
    const auto file = folder / "out.wma";
    auto writer = Runtime::get().writer();
    ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile(kProfile).get()), S_OK);
    ASSERT_EQ(writer->SetOutputFilename(wide(file).c_str()), S_OK);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    const auto pcm = sine(44100, 2, 44100, 440, 0.5);
    ComPtr<INSSBuffer> sample;
    ASSERT_EQ(writer->AllocateSample(static_cast<DWORD>(pcm.size()), sample.put()), S_OK);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    ASSERT_EQ(sample->GetBufferAndLength(&bytes, &length), S_OK);
    std::copy(pcm.begin(), pcm.end(), bytes);
    ASSERT_EQ(writer->WriteSample(0, 0, 0, sample.get()), S_OK);
    // The folder goes after the sample is accepted and before the end, so EndWriting is the call
    // that has to report the loss. Any failure code will do.
    std::filesystem::remove_all(folder);
    {
        const HRESULT hr = writer->EndWriting();
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The disk fills: a child process limited to a small file size writes a long
// file and reports what the writer said, and whether anything was left.
TEST(WriterFailures, DiskFullIsReportedAndLeavesNoFile) {
    TempDir dir;
    const auto file = dir / "full.wma";
    auto profile = Runtime::get().stockProfile(kProfile);
    // Thirty seconds at 128 kbit/s make about 480000 bytes, far past the 65536 that the child may
    // write.
    const auto pcm = sine(44100, 2, 44100 * 30, 440, 0.5);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default, passing the file size limit kills the process with this signal. Ignored, it
        // lets the write fail with an error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        const HRESULT hr = writeFile(profile.get(), file, pcm, 4, 44100, 4096);
        // _exit skips destructors, so the child doesn't remove the temporary folder that the
        // parent still has to inspect. Win32 code 112 is disk full.
        _exit(hr == HRESULT_FROM_WIN32(112) ? 0 : SUCCEEDED(hr) ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the writer said nothing; 2: it said something other than disk full";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file or its temporary was left";
}

TEST(WriterFailures, ReleasedWhileWritingLeavesNoFile) {
    TempDir dir;
    const auto file = dir / "dropped.wma";
    {
        // The block releases the writer without EndWriting, before the folder is examined.
        auto writer = Runtime::get().writer();
        ASSERT_EQ(writer->SetProfile(Runtime::get().stockProfile(kProfile).get()), S_OK);
        ASSERT_EQ(writer->SetOutputFilename(wide(file).c_str()), S_OK);
        ASSERT_EQ(writer->BeginWriting(), S_OK);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file or its temporary was left";
}

}  // namespace
