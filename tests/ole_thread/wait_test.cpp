// Events, threads and waits: the signalling rules of the two kinds of event, waits on
// several handles, thread handles and exit codes, and bad handles.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ole/ole.h"

namespace {

// Drives a Win32-style event, wait and thread interface and compares its results with fixed
// expectations, often with a zero timeout so that a wait reads the state instead of blocking. The
// event rules come from a table that says how to create an event, whether to set or reset it, and
// what successive waits must return. The later tests pass an event to a second thread and meet it
// again through waits, so the handles and stack data lent to a thread must outlast its use of
// them.
struct EventCase {
    const char* name;
    BOOL manualReset;
    BOOL initial;
    bool set;
    bool reset;
    std::vector<DWORD> waits;  // results of successive zero-time waits
};

class EventRules : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventRules, SuccessiveWaits) {
    const EventCase& c = GetParam();
    HANDLE event = CreateEventW(nullptr, c.manualReset, c.initial, nullptr);
    ASSERT_NE(event, nullptr);
    if (c.set) {
        EXPECT_TRUE(SetEvent(event));
    }
    if (c.reset) {
        EXPECT_TRUE(ResetEvent(event));
    }
    // A wait can change the event, so the order of the results matters. For AutoReleasesOneWait
    // the first wait gives WAIT_OBJECT_0 and clears the event, so the second gives WAIT_TIMEOUT; a
    // manual-reset event gives WAIT_OBJECT_0 both times.
    for (DWORD expected : c.waits) EXPECT_EQ(WaitForSingleObject(event, 0), expected);
    EXPECT_TRUE(CloseHandle(event));
}

// The last argument turns the case name into the test's suffix, so names must be unique and hold
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EventRules,
    ::testing::Values(EventCase{"ManualStaysSignalled", TRUE, FALSE, true, false, {WAIT_OBJECT_0, WAIT_OBJECT_0}},
                      EventCase{"AutoReleasesOneWait", FALSE, FALSE, true, false, {WAIT_OBJECT_0, WAIT_TIMEOUT}},
                      EventCase{"InitiallySignalledAuto", FALSE, TRUE, false, false, {WAIT_OBJECT_0, WAIT_TIMEOUT}},
                      EventCase{"ResetClears", TRUE, TRUE, false, true, {WAIT_TIMEOUT}},
                      EventCase{"Unsignalled", TRUE, FALSE, false, false, {WAIT_TIMEOUT}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Waits, AnyGivesTheFirstSignalledAllConsumesEveryAutoEvent) {
    HANDLE events[3];
    for (HANDLE& e : events) e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(events[0]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_TIMEOUT);  // not all: nothing consumed
    // The failed wait for all left events 0 and 1 signalled. This takes event 0 back to
    // unsignalled but leaves event 1 set, so setting 0 and 2 below completes the three.
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0);
    SetEvent(events[0]);
    SetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
    for (HANDLE e : events) {
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
        CloseHandle(e);
    }
}

TEST(Waits, ABlockedWaitWakesWhenAnotherThreadSignals) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    auto setter = [](LPVOID e) -> DWORD {
        // Gives the main thread time to block first. Should the signal win the race, the event
        // keeps it and the wait still succeeds.
        Sleep(20);
        SetEvent(e);
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, setter, event, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    // Joins the setter before the event is closed, because its SetEvent may still be in progress
    // when the first wait returns.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(event);
}

TEST(Waits, ATimedWaitEndsWithTimeout) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const ULONGLONG before = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - before, 30u);
    CloseHandle(event);
}

TEST(Waits, BadHandlesAndArgumentsFail) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_FALSE(SetEvent(event));
    int notAHandle = 0;
    EXPECT_EQ(WaitForSingleObject(&notAHandle, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
    std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(tooMany.size()), tooMany.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Named"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(Threads, HandleIsSignalledAtExitWithTheExitCodeAndTheIdGiven) {
    struct Start {
        HANDLE go;
        std::atomic<DWORD> seenId{0};
    } start{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    auto body = [](LPVOID raw) -> DWORD {
        auto* s = static_cast<Start*>(raw);
        s->seenId = GetCurrentThreadId();
        // Holds the thread alive until go is set, so the STILL_ACTIVE and WAIT_TIMEOUT checks do
        // not race with its exit.
        WaitForSingleObject(s->go, INFINITE);
        return 42;
    };
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, body, &start, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    SetEvent(start.go);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(start.seenId.load(), id);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
    CloseHandle(thread);
    CloseHandle(start.go);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(Threads, AClosedHandleDoesNotStopTheThread) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID e) -> DWORD { return SetEvent(e) ? 0 : 1; }, done, 0, nullptr);
    ASSERT_TRUE(CloseHandle(thread));
    // With the thread's handle gone, this event is what shows that the thread ran on.
    EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
    CloseHandle(done);
}

TEST(Time, TickCountAdvancesWithSleepAndIsTheLow32BitsOfTheWideCount) {
    const DWORD before = GetTickCount();
    Sleep(15);
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - before), 15u);  // unsigned difference survives a wrap
    const ULONGLONG wide = GetTickCount64();
    // The wide count is read first, so the difference is the small time between the two calls.
    // With a wide count of 0x100000005 and a narrow one of 8, the cast leaves 5 and the difference
    // is 3.
    EXPECT_LE(static_cast<DWORD>(GetTickCount() - static_cast<DWORD>(wide)), 1000u);
}

}  // namespace
