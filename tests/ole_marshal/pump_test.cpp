// When calls run: only while the owning thread dispatches, one at a time, also while it
// waits in a call of its own; and a timer thread in the shape the broadcast service uses.
#include "crossing.h"

namespace zem::marshal_test {
namespace {

class Pumping : public Registered {};

// Starts a thread that unmarshals `stream` in its own apartment and runs `body` on the proxy.
struct Caller {
    Caller(DWORD apartment, IStream* stream, std::function<void(ICrossing*)> body)
        : apartment_(apartment), stream_(stream), body_(std::move(body)) {
        started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread = CreateThread(nullptr, 0, &Caller::Main, this, 0, nullptr);
    }
    ~Caller() {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(started);
    }
    static DWORD Main(LPVOID raw) {
        auto* self = static_cast<Caller*>(raw);
        CoInitializeEx(nullptr, self->apartment_);
        {
            ComPtr<ICrossing> proxy;
            EXPECT_EQ(CoGetInterfaceAndReleaseStream(self->stream_, IID_ICrossing, proxy.put_void()), S_OK);
            SetEvent(self->started);
            if (proxy) self->body_(proxy.get());
        }
        CoUninitialize();
        return 0;
    }
    HANDLE thread = nullptr;
    HANDLE started = nullptr;

private:
    DWORD apartment_;
    IStream* stream_;
    std::function<void(ICrossing*)> body_;
};

IStream* Marshalled(ICrossing* object) {
    IStream* stream = nullptr;
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICrossing, object, &stream), S_OK);
    return stream;
}

TEST_F(Pumping, ACallToABusyOwnerRunsOnlyOnceItDispatches) {
    CCrossing* raw = nullptr;
    ComPtr<ICrossing> object = NewCrossing(&raw);
    std::atomic<HRESULT> answer{E_FAIL};
    Caller caller(COINIT_MULTITHREADED, Marshalled(object.get()),
                  [&](ICrossing* proxy) { answer = proxy->Enter(0); });
    WaitForSingleObject(caller.started, INFINITE);
    Sleep(100);  // busy: not dispatching
    EXPECT_EQ(raw->entered.load(), 0);
    PumpUntil(caller.thread);
    EXPECT_EQ(answer.load(), S_OK);
    EXPECT_EQ(raw->entered.load(), 1);
    EXPECT_EQ(raw->lastThread.load(), GetCurrentThreadId());
}

TEST_F(Pumping, ACallBackIntoTheWaitingCallerIsServedDuringItsCall) {
    HostThread host;
    ComPtr<ICrossing> proxy = host.Proxy();
    auto* callback = new Callback;
    LONG answer = 0;
    // The host calls Notify on this thread while this thread waits for Ask to return.
    EXPECT_EQ(proxy->Ask(callback, 41, &answer), S_OK);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(callback->thread.load(), GetCurrentThreadId());
    callback->Release();
    // Two levels deep: the host adopts an object of this thread that it reaches through a proxy.
    ComPtr<ICrossing> local = NewCrossing();
    local->put_Level(5);
    LONG level = 0;
    EXPECT_EQ(proxy->Adopt(local.get(), &level), S_OK);
    EXPECT_EQ(level, 5);
}

TEST_F(Pumping, TwoThreadsCallingOneObjectNeverRunInsideItTogether) {
    CCrossing* raw = nullptr;
    ComPtr<ICrossing> object = NewCrossing(&raw);
    constexpr int kCalls = 40;
    auto body = [](ICrossing* proxy) {
        for (int i = 0; i < kCalls; ++i) EXPECT_EQ(proxy->Enter(1), S_OK);
    };
    {
        Caller first(COINIT_MULTITHREADED, Marshalled(object.get()), body);
        Caller second(COINIT_APARTMENTTHREADED, Marshalled(object.get()), body);
        HANDLE both[2] = {first.thread, second.thread};
        for (int done = 0; done < 2;) {
            const DWORD woke = MsgWaitForMultipleObjects(2, both, TRUE, INFINITE, QS_ALLINPUT);
            if (woke == WAIT_OBJECT_0) break;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            done = WaitForMultipleObjects(2, both, TRUE, 0) == WAIT_OBJECT_0 ? 2 : 0;
        }
    }
    EXPECT_EQ(raw->entered.load(), 2 * kCalls);
    EXPECT_EQ(raw->mostInside.load(), 1);
    EXPECT_EQ(raw->lastThread.load(), GetCurrentThreadId());
}

// The broadcast service's timer: a thread that calls its owner through a marshalled
// interface once per interval until told to stop.
struct Timer {
    struct Shared {
        IStream* stream;
        HANDLE stop;
        std::atomic<int> calls{0};
        std::atomic<int> failures{0};
    };
    static DWORD Main(LPVOID raw) {
        auto* s = static_cast<Shared*>(raw);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ICrossing* owner = nullptr;
        CoGetInterfaceAndReleaseStream(s->stream, IID_ICrossing, reinterpret_cast<void**>(&owner));
        while (owner && WaitForSingleObject(s->stop, 50) == WAIT_TIMEOUT) {
            if (FAILED(owner->Enter(0))) ++s->failures;
            ++s->calls;
        }
        if (owner) owner->Release();
        CoUninitialize();
        return 0;
    }
};

TEST_F(Pumping, ATimerThreadDrivesTheOwnerAndStopsWhileACallIsPending) {
    CCrossing* raw = nullptr;
    ComPtr<ICrossing> object = NewCrossing(&raw);
    Timer::Shared shared{Marshalled(object.get()), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE timer = CreateThread(nullptr, 0, &Timer::Main, &shared, 0, nullptr);
    // Served for a while from a standard message loop with a timed wait...
    const ULONGLONG until = GetTickCount64() + 600;
    while (GetTickCount64() < until) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // ...then busy long enough for a tick to be waiting, and turned off with a wait that dispatches.
    Sleep(120);
    SetEvent(shared.stop);
    PumpUntil(timer);
    EXPECT_GE(shared.calls.load(), 8);
    EXPECT_EQ(shared.failures.load(), 0);
    EXPECT_EQ(raw->entered.load(), shared.calls.load());
    EXPECT_EQ(raw->mostInside.load(), 1);
    EXPECT_EQ(raw->lastThread.load(), GetCurrentThreadId());
    CloseHandle(timer);
    CloseHandle(shared.stop);
}

}  // namespace
}  // namespace zem::marshal_test
