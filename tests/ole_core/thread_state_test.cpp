// Per-thread locale and the interlocked counts.
#include "test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ThreadLocale, IsPerThreadWithTheSystemDefault) {
    EXPECT_EQ(GetThreadLocale(), LOCALE_SYSTEM_DEFAULT);
    EXPECT_TRUE(SetThreadLocale(0x0407));
    EXPECT_EQ(GetThreadLocale(), 0x0407u);
    LCID seenByOther = 0;
    std::thread([&] { seenByOther = GetThreadLocale(); }).join();
    EXPECT_EQ(seenByOther, LOCALE_SYSTEM_DEFAULT);
    // Restores the default, because later tests may run on this same thread.
    SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
}

TEST(Interlocked, CountsFromManyThreadsAreExact) {
    LONG volatile count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Each pass adds 2 and takes away 1, so 8 threads of 20000 passes leave exactly
                // 160000; a lost update would show as a different total.
                InterlockedIncrement(&count);
                InterlockedIncrement(&count);
                InterlockedDecrement(&count);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(count, 8 * 20000);
    // Both calls return the value after the change, 159999 and then 160000.
    EXPECT_EQ(InterlockedDecrement(&count), 8 * 20000 - 1);
    EXPECT_EQ(InterlockedIncrement(&count), 8 * 20000);
}

}  // namespace
