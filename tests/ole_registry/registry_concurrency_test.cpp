/*
 * Checks that simultaneous registry writers, first two processes and then three threads, do not
 * overwrite each other's changes. Each writer fills its own branch through WriteKeys, storing
 * every key's path as its default value, and reports a result code. Only after all writers have
 * finished does ExpectAllKeys read everything back and compare value with path.
 */
#include <sys/wait.h>

#include <thread>

#include "registry_fixture.h"

namespace regtest {
namespace {

constexpr int kWritesPerWriter = 150;

std::u16string KeyName(int writer, int i) {
    std::string name = "Writer" + std::to_string(writer) + "\\Key" + std::to_string(i);
    return std::u16string(name.begin(), name.end());
}

// Registers the writer's keys one change at a time; 0 when every change succeeded.
int WriteKeys(int writer) {
    for (int i = 0; i < kWritesPerWriter; ++i) {
        HKEY key = nullptr;
        std::u16string name = KeyName(writer, i);
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return 1;
        auto data = Sz(name);
        LSTATUS status = RegSetValueExW(key, nullptr, 0, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return 2;
    }
    return 0;
}

void ExpectAllKeys(int writers) {
    for (int writer = 0; writer < writers; ++writer)
        for (int i = 0; i < kWritesPerWriter; ++i) {
            std::u16string name = KeyName(writer, i);
            // ASSERT leaves this helper at the first lost key, which avoids printing up to 450
            // failures.
            ASSERT_EQ(RegistryTest::GetString(name, nullptr), name) << std::string(name.begin(), name.end());
        }
}

using Concurrency = RegistryTest;

TEST_F(Concurrency, TwoProcessesWritingAtOnceLoseNothing) {
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t children[2];
    for (int writer = 0; writer < 2; ++writer) {
        children[writer] = ::fork();
        ASSERT_GE(children[writer], 0);
        // The child leaves through _exit, so it never returns into the test runner or the
        // fixture's TearDown, which would delete the folder while its sibling still writes.
        if (children[writer] == 0) {
            // Both start together once the parent closes the gate.
            ::close(gate[1]);
            char c;
            // Nothing is ever written to the pipe: read blocks until every copy of the write end
            // is closed, then returns 0. A child that kept its inherited copy open would wait
            // forever.
            while (::read(gate[0], &c, 1) > 0) {
            }
            ::_exit(WriteKeys(writer));
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ExpectAllKeys(2);
}

TEST_F(Concurrency, ThreadsOfOneProcessLoseNothing) {
    int results[3] = {-1, -1, -1};
    std::thread threads[3];
    // writer is captured by value because the loop changes it while the threads run.
    for (int writer = 0; writer < 3; ++writer) threads[writer] = std::thread([&, writer] { results[writer] = WriteKeys(writer); });
    for (auto& t : threads) t.join();
    for (int r : results) EXPECT_EQ(r, 0);
    ExpectAllKeys(3);
}

}  // namespace
}  // namespace regtest
