// Message queues and message-only windows: posting, peeking with and without removal,
// filters, the quit message, dispatching to a window procedure, and waits that wake on
// new input as well as on handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ole/ole.h"

namespace {

// Null means nothing is recorded. A test points it at a local vector and must clear it before that
// vector goes.
std::vector<MSG>* g_seen = nullptr;  // what the test window's procedure got

LRESULT TestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_seen) g_seen->push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    // Doubling wParam makes the procedure's result recognisable: 21 comes back as 42 and 5 as 10,
    // while a message that never reached it gives 0.
    return message == WM_USER + 1 ? static_cast<LRESULT>(wParam * 2) : DefWindowProcW(window, message, wParam, lParam);
}

// Runs `body` on a thread of its own, so that every case starts with a thread without a queue.
template <class Body>
void OnFreshThread(Body body) {
    // A thread procedure must be a lambda without captures, so the body travels through the void
    // pointer. Box and body live in this frame, which is sound because the function waits for the
    // thread to end.
    struct Box {
        Body* body;
    } box{&body};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID raw) -> DWORD {
            (*static_cast<Box*>(raw)->body)();
            return 0;
        },
        &box, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

TEST(Queue, AThreadWithoutQueueCannotBePostedTo) {
    DWORD id = 0;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE handles[2] = {ready, go};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID raw) -> DWORD {
            auto* h = static_cast<HANDLE*>(raw);
            SetEvent(h[0]);
            WaitForSingleObject(h[1], INFINITE);
            return 0;
        },
        handles, 0, &id);
    // Now the thread is known to run, and it stays parked on the second event. The refused post
    // below is therefore due to the missing queue and not to a thread that has already ended.
    WaitForSingleObject(ready, INFINITE);
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    SetEvent(go);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));  // nor one that has ended
    for (HANDLE h : {ready, go, thread}) CloseHandle(h);
}

TEST(Queue, PeekKeepsOrRemovesAndFiltersByRange) {
    OnFreshThread([] {
        MSG msg{};
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));  // makes the queue
        const DWORD self = GetCurrentThreadId();
        ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 1, 1, 10));
        ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 2, 2, 20));
        ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 3, 3, 30));
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, WM_USER + 1);
        // The range passes over WM_USER + 1 at the head of the queue and takes the first match,
        // WM_USER + 2.
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 3, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_USER + 2);
        EXPECT_EQ(msg.wParam, 2u);
        EXPECT_EQ(msg.lParam, 20);
        EXPECT_EQ(msg.hwnd, nullptr);
        std::vector<UINT> rest;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) rest.push_back(msg.message);
        // Messages skipped by the filter, and the one that was only peeked at, are still there in
        // their old order.
        EXPECT_EQ(rest, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
    });
}

TEST(Queue, QuitComesAfterThePostedMessagesAndEndsGetMessage) {
    OnFreshThread([] {
        MSG msg{};
        // The queue must exist before the thread posts to itself. The A and W forms are mixed in
        // this test, as both work on the same queue.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 5, 0, 0));
        // Quit is a pending state and not a queued message, so WM_USER + 6, posted after it, is
        // still delivered first.
        PostQuitMessage(7);
        ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 6, 0, 0));
        std::vector<UINT> got;
        BOOL more;
        while ((more = GetMessageW(&msg, nullptr, 0, 0)) > 0) got.push_back(msg.message);
        // The loop would also stop on -1, the error result; zero confirms that the quit message
        // ended it.
        EXPECT_EQ(more, FALSE);
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(msg.wParam, 7u);
        EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 5, WM_USER + 6}));
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // taken once
    });
}

TEST(Window, PostedMessagesAreDispatchedToTheProcedureOfTheOwnThreadOnly) {
    std::vector<MSG> seen;
    g_seen = &seen;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = u"ZemQueueTestWindow";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    int marker = 0;
    // Finds the class registered in wide characters by a narrow name in another case. HWND_MESSAGE
    // makes a message-only window.
    HWND window = CreateWindowExA(0, "zemqueuetestwindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, &marker);
    ASSERT_NE(window, nullptr);
    // Creation calls the procedure directly, before CreateWindowExA returns, with no message loop
    // involved.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_CREATE);
    EXPECT_EQ(reinterpret_cast<CREATESTRUCTW*>(seen[0].lParam)->lpCreateParams, &marker);
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());

    // Posted from another thread, dispatched here.
    OnFreshThread([window] { EXPECT_TRUE(PostMessageW(window, WM_USER + 1, 21, 0)); });
    // Another thread cannot dispatch into this thread's window.
    OnFreshThread([window] {
        // Had the procedure run, the result would be 2. Zero from both calls, and the count of
        // seen messages below, show that it did not.
        MSG foreign{window, WM_USER + 1, 1, 0, 0, {0, 0}};
        EXPECT_EQ(DispatchMessageW(&foreign), 0);
        EXPECT_EQ(SendMessageW(window, WM_USER + 1, 1, 0), 0);
    });
    MSG msg{};
    // The posting thread has ended, but its message stays in the queue of the window's owner.
    ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, window);
    // False because this is no key message, so there is nothing to translate.
    EXPECT_FALSE(TranslateMessage(&msg));
    EXPECT_EQ(DispatchMessageW(&msg), 42);
    EXPECT_EQ(SendMessageW(window, WM_USER + 1, 5, 0), 10);
    // One creation, one dispatched and one sent message; the two attempts from the other thread
    // added nothing.
    ASSERT_EQ(seen.size(), 3u);

    // The return value is the previous one, zero for a new window.
    EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 99), 0);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 99);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(seen.back().message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr), nullptr);
    // A class can be unregistered once no window of it is left, so this has to follow
    // DestroyWindow.
    EXPECT_TRUE(UnregisterClassW(u"ZemQueueTestWindow", nullptr));
    g_seen = nullptr;
}

TEST(MsgWait, WakesOnAMessageFromAnotherThreadAndOnAHandle) {
    OnFreshThread([] {
        // The handle is signalled only once the waiter says so: a loaded machine may otherwise run
        // the poster to its end before the first wait, which then takes the handle, not the message.
        constexpr DWORD kBound = 10000;
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        MSG msg{};
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        // Lives in this frame, so the poster must have ended before the lambda returns.
        struct Args {
            DWORD target;
            HANDLE event;
            HANDLE go;
        } args{GetCurrentThreadId(), event, go};
        HANDLE poster = CreateThread(
            nullptr, 0,
            [](LPVOID raw) -> DWORD {
                auto* a = static_cast<Args*>(raw);
                // Gives the waiter time to be asleep when the message comes. The result does not
                // depend on it, since a message posted earlier is still new to the first wait.
                Sleep(10);
                PostThreadMessageW(a->target, WM_USER + 9, 0, 0);
                WaitForSingleObject(a->go, kBound);
                Sleep(10);
                SetEvent(a->event);
                return 0;
            },
            &args, 0, nullptr);
        // With one handle, WAIT_OBJECT_0 stands for the event and the next value for input in the
        // queue.
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, kBound, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
        // Still new until the queue is looked at; after that the same input no longer wakes...
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, kBound, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
        // Set only after the peek has marked the message as seen, so the next wait can end by the
        // event alone.
        SetEvent(go);
        EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, kBound, QS_ALLINPUT), WAIT_OBJECT_0);
        // ...unless any input is asked for.
        EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_USER + 9);
        // The queue is empty again, so even this flag finds nothing and the 10 ms run out.
        EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_TIMEOUT);
        WaitForSingleObject(poster, INFINITE);
        CloseHandle(poster);
        CloseHandle(go);
        CloseHandle(event);
    });
}

}  // namespace

namespace {

TEST(Queue, EnteringASingleThreadedApartmentGivesTheThreadItsQueue) {
    DWORD id = 0;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID ready) -> DWORD {
            // The thread does not peek before it signals, so the post below can succeed only if
            // entering the apartment made the queue.
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            SetEvent(ready);
            MSG msg{};
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            CoUninitialize();
            // The message number travels back as the exit code; zero would mean that a quit
            // message came instead.
            return got ? msg.message : 0;
        },
        ready, 0, &id);
    WaitForSingleObject(ready, INFINITE);
    EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 4, 0, 0));
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, WM_USER + 4);
    CloseHandle(thread);
    CloseHandle(ready);
}

}  // namespace
