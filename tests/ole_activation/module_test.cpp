/*
 * Exercises module loading, procedure lookup, module file names and the per-thread last error
 * against real shared objects. The parameterised test loads one name, either from the test
 * executable or through a helper exported by the server module, and compares the file that was
 * found with the expected one. References must balance across the tests, since a module left
 * loaded by one test would still be in the process for the next, and one test checks that the last
 * free really unloads.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ole/ole.h"
#include "test_server_ids.h"

namespace {

// Resolves links and relative parts, so that expected paths compare equal to reported module
// names. A path that cannot be resolved comes back unchanged.
std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string ExecutablePath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::string FileNameOf(HMODULE module) {
    char buffer[4096];
    DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
    // The string is built from the returned length, so a result of 0 gives an empty string without
    // reading the unset buffer.
    return std::string(buffer, n);
}

bool StillLoaded(const char* path) {
    // RTLD_NOLOAD loads nothing and gives a handle just for a module already in the process. That
    // handle is a new reference, so it is closed again to leave the count as it was.
    void* handle = ::dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

enum class Expect { Server, Plain, SystemLibm, NotFound };

struct LoadCase {
    const char* name;
    bool fromServer;  // LoadLibraryA called from code inside the server module
    const char* request;
    Expect expect;
};

class LoadLibraryTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadLibraryTest, FindsModule) {
    const LoadCase& c = GetParam();
    HMODULE server = nullptr;
    HMODULE loaded;
    if (c.fromServer) {
        server = LoadLibraryA(ZEM_TEST_SERVER_PATH);
        ASSERT_NE(server, nullptr);
        // The request has to come from code inside the server, because the search starts in the
        // folder of the calling module.
        auto load = reinterpret_cast<PFN_TestServerLoadLibrary>(GetProcAddress(server, "TestServerLoadLibrary"));
        ASSERT_NE(load, nullptr);
        loaded = load(c.request);
    } else {
        loaded = LoadLibraryA(c.request);
    }
    switch (c.expect) {
        // A failed load gives null, which FileNameOf turns into the executable's own path, so the
        // comparison fails with a readable message.
        case Expect::Server: EXPECT_EQ(FileNameOf(loaded), RealPath(ZEM_TEST_SERVER_PATH)); break;
        case Expect::Plain: EXPECT_EQ(FileNameOf(loaded), RealPath(ZEM_TEST_PLAIN_PATH)); break;
        case Expect::SystemLibm: EXPECT_NE(FileNameOf(loaded).find("libm"), std::string::npos); break;
        case Expect::NotFound:
            EXPECT_EQ(loaded, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
            break;
    }
    // In BesideCallingModule, loaded and server are two references to one module, so both must be
    // freed.
    if (loaded) {
        EXPECT_TRUE(FreeLibrary(loaded));
    }
    if (server) {
        EXPECT_TRUE(FreeLibrary(server));
    }
}

// The server's file is not beside the executable: the same request fails from the test and
// succeeds from inside the server. The plain module is beside the executable, so the server's
// request for it succeeds in the second folder searched.
INSTANTIATE_TEST_SUITE_P(
    SearchOrder, LoadLibraryTest,
    ::testing::Values(LoadCase{"BesideExecutable", false, "ole_test_plain.dll", Expect::Plain},
                      LoadCase{"DllSuffixInAnyCase", false, "ole_test_plain.DLL", Expect::Plain},
                      LoadCase{"NameWithoutExtension", false, "ole_test_plain", Expect::Plain},
                      LoadCase{"NotBesideExecutable", false, "ole_test_server.dll", Expect::NotFound},
                      LoadCase{"BesideCallingModule", true, "ole_test_server.dll", Expect::Server},
                      LoadCase{"CallerFolderThenExecutableFolder", true, "ole_test_plain.dll", Expect::Plain},
                      LoadCase{"FullPath", false, ZEM_TEST_SERVER_PATH, Expect::Server},
                      LoadCase{"LoaderSearchPath", false, "libm.so.6", Expect::SystemLibm},
                      LoadCase{"Missing", false, "no_such_module.dll", Expect::NotFound},
                      LoadCase{"MissingFullPath", false, "/nonexistent/folder/x.dll", Expect::NotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Modules, FileThatIsNotAModuleIsRefusedAsBadFormat) {
    // The process id keeps test processes running at the same time from sharing the file.
    auto path = std::filesystem::temp_directory_path() / ("ole_not_a_module_" + std::to_string(::getpid()) + ".so");
    std::ofstream(path) << "not an ELF file\n";
    EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), 193u);  // ERROR_BAD_EXE_FORMAT
    std::filesystem::remove(path);
}

TEST(Modules, WideNameLoadsTheSameModule) {
    HMODULE narrow = LoadLibraryA("ole_test_plain.dll");
    HMODULE wide = LoadLibraryW(u"ole_test_plain.dll");
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(wide, narrow);
    // Both loads returned the same handle but each added a reference, so it is freed twice.
    FreeLibrary(wide);
    FreeLibrary(narrow);
}

TEST(Modules, ProcedureLookup) {
    HMODULE plain = LoadLibraryA("ole_test_plain.dll");
    ASSERT_NE(plain, nullptr);
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(plain, "TestPlainAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // Reset first, so that the code read below must come from the failed lookup.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(plain, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // What a module's own address gives back is its handle, as DllMain's instance handle is.
    EXPECT_EQ(ZemModuleFromAddress(reinterpret_cast<const void*>(answer)), plain);
    // The code behind answer may be unmapped from here on, so the pointer must not be called
    // again.
    FreeLibrary(plain);
}

// Two loads give one handle with two references: the first free leaves the module usable and the
// second unloads it. The check after the second free holds just when the earlier tests in the
// process gave back their references.
TEST(Modules, ModuleStaysLoadedUntilLastFree) {
    HMODULE first = LoadLibraryA(ZEM_TEST_PLAIN_PATH);
    HMODULE second = LoadLibraryA(ZEM_TEST_PLAIN_PATH);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(StillLoaded(ZEM_TEST_PLAIN_PATH));
    EXPECT_EQ(FileNameOf(second), RealPath(ZEM_TEST_PLAIN_PATH));
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_FALSE(StillLoaded(ZEM_TEST_PLAIN_PATH));
    SetLastError(0);
    // The handle is stale by now and has to be refused with an error, not freed once more.
    EXPECT_FALSE(FreeLibrary(second));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Modules, ExecutableFileName) {
    // A null handle stands for the executable itself.
    EXPECT_EQ(FileNameOf(nullptr), ExecutablePath());
    OLECHAR wide[4096];
    DWORD n = GetModuleFileNameW(nullptr, wide, 4096);
    std::string exe = ExecutablePath();
    // Each byte is widened to one UTF-16 unit, which matches the wide name for an ASCII path.
    EXPECT_EQ(std::u16string(wide, n), std::u16string(exe.begin(), exe.end()));
    // Code of the executable belongs to the executable.
    HMODULE self = ZemModuleFromAddress(reinterpret_cast<const void*>(&ExecutablePath));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(FileNameOf(self), ExecutablePath());
}

TEST(Modules, FileNameIsCutToTheBuffer) {
    char narrow[5] = "xxxx";
    SetLastError(0);
    // Five bytes hold four path characters and the terminator, so a path starting with /home
    // leaves "/hom". The result is then the buffer size, 5, and not the 4 characters stored;
    // together with the error code this tells a cut name from a complete one.
    EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(narrow), ExecutablePath().substr(0, 4));
}

TEST(Modules, LastErrorIsPerThread) {
    SetLastError(1234);
    // 99 is neither the expected 0 nor the 1234 of this thread, so a value that was never stored
    // would show. The join makes the write visible before it is read.
    DWORD other = 99;
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace
