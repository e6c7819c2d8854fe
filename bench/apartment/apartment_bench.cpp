// Calls through a proxy between two single-threaded apartments.
//   1. Round trips per second: a thread calls an object served by another thread's message
//      loop, as fast as it can, for two seconds; beside it, in the same run, the same call
//      made directly and a bare hand-off between two threads (mutex and condition variable
//      there and back), the least any call to another thread costs.
//   2. The timer shape of the broadcast service: a thread calls the main thread's object
//      through a marshalled interface every 50 ms for 10 s while the main thread runs a
//      message loop; then the main thread is busy while a call is pending and turns the
//      timer off with a wait that dispatches.
// Usage: apartment_bench [SECONDS_OF_TIMER_RUN]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "BenchCrossing.h"

namespace {

using Clock = std::chrono::steady_clock;

void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
        std::exit(1);
    }
}

// Counts its calls, the calls that ran on another thread than its owner's, and overlaps.
class Ticks final : public ICallback {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICallback)) {
            AddRef();
            *ppv = static_cast<ICallback*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the stack
    HRESULT STDMETHODCALLTYPE Notify(LONG value, LONG* answer) override {
        if (++inside > 1) ++overlaps;
        ++calls;
        if (GetCurrentThreadId() != owner) ++foreign;
        *answer = value + 1;
        --inside;
        return S_OK;
    }
    std::atomic<ULONG> refs{1};
    DWORD owner = GetCurrentThreadId();
    std::atomic<int> inside{0}, overlaps{0}, calls{0}, foreign{0};
};

void Pump(HANDLE until) {
    for (;;) {
        if (MsgWaitForMultipleObjectsEx(1, &until, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0 + 1)
            return;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
}

// ---- 1. round trips

struct Server {
    IStream* stream = nullptr;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    static DWORD Main(LPVOID raw) {
        auto* s = static_cast<Server*>(raw);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            Ticks ticks;
            Check(CoMarshalInterThreadInterfaceInStream(IID_ICallback, &ticks, &s->stream), "marshal");
            SetEvent(s->ready);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        }
        CoUninitialize();
        return 0;
    }
};

double ProxyRate(DWORD callerApartment, double seconds) {
    Server server;
    HANDLE thread = CreateThread(nullptr, 0, &Server::Main, &server, 0, &server.id);
    WaitForSingleObject(server.ready, INFINITE);
    double rate = 0;
    std::thread caller([&] {
        CoInitializeEx(nullptr, callerApartment);
        ICallback* proxy = nullptr;
        Check(CoGetInterfaceAndReleaseStream(server.stream, IID_ICallback, reinterpret_cast<void**>(&proxy)), "unmarshal");
        LONG answer = 0;
        long long calls = 0;
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            for (int i = 0; i < 256; ++i) Check(proxy->Notify(i, &answer), "call");
            calls += 256;
        }
        rate = calls / std::chrono::duration<double>(Clock::now() - start).count();
        proxy->Release();
        CoUninitialize();
    });
    caller.join();
    PostThreadMessageW(server.id, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(server.ready);
    return rate;
}

double DirectRate(double seconds) {
    Ticks ticks;
    ICallback* direct = &ticks;
    LONG answer = 0;
    long long calls = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        for (int i = 0; i < 4096; ++i) direct->Notify(i, &answer);
        calls += 4096;
    }
    return calls / std::chrono::duration<double>(Clock::now() - start).count();
}

double HandOffRate(double seconds) {
    std::mutex lock;
    std::condition_variable changed;
    int turn = 0;  // 0: the caller's, 1: the server's, 2: stop
    std::thread server([&] {
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return turn != 0; });
            if (turn == 2) return;
            turn = 0;
            changed.notify_all();
        }
    });
    long long calls = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    {
        std::unique_lock guard(lock);
        while (Clock::now() < end) {
            turn = 1;
            changed.notify_all();
            changed.wait(guard, [&] { return turn == 0; });
            ++calls;
        }
        turn = 2;
        changed.notify_all();
    }
    server.join();
    return calls / std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- 2. the timer shape

struct Timer {
    IStream* stream = nullptr;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> calls{0}, failures{0};
    static DWORD Main(LPVOID raw) {
        auto* t = static_cast<Timer*>(raw);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ICallback* owner = nullptr;
        Check(CoGetInterfaceAndReleaseStream(t->stream, IID_ICallback, reinterpret_cast<void**>(&owner)), "unmarshal");
        LONG answer = 0;
        while (WaitForSingleObject(t->stop, 50) == WAIT_TIMEOUT) {
            if (FAILED(owner->Notify(1, &answer))) ++t->failures;
            ++t->calls;
        }
        owner->Release();
        CoUninitialize();
        return 0;
    }
};

void TimerRun(double seconds) {
    Ticks ticks;
    Timer timer;
    Check(CoMarshalInterThreadInterfaceInStream(IID_ICallback, &ticks, &timer.stream), "marshal");
    HANDLE thread = CreateThread(nullptr, 0, &Timer::Main, &timer, 0, nullptr);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(seconds * 1000)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    Sleep(120);  // busy: a tick is waiting in the queue
    const auto offStart = Clock::now();
    SetEvent(timer.stop);
    Pump(thread);  // turning off: waits dispatching, so the pending tick finishes
    const double offMs = std::chrono::duration<double, std::milli>(Clock::now() - offStart).count();
    CloseHandle(thread);
    CloseHandle(timer.stop);
    std::printf("timer run %.0f s at 50 ms: %d calls (%.1f/s), on another thread than the owner's: %d, "
                "overlapping: %d, failed: %d; turned off with a call pending in %.1f ms\n",
                seconds, ticks.calls.load(), ticks.calls.load() / seconds, ticks.foreign.load(),
                ticks.overlaps.load(), timer.failures.load(), offMs);
}

}  // namespace

int main(int argc, char** argv) {
    const double timerSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    std::string registry = "/tmp/apartment_bench." + std::to_string(getpid()) + ".reg";
    if (!std::getenv("ZEM_REGISTRY_FILE")) setenv("ZEM_REGISTRY_FILE", registry.c_str(), 1);
    Check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitializeEx");
    const std::string tlb = ZEM_CROSSING_TLB;
    const std::u16string wide(tlb.begin(), tlb.end());
    ITypeLib* lib = nullptr;
    Check(LoadTypeLibEx(wide.c_str(), REGKIND_REGISTER, &lib), "register type library");

    const double direct = DirectRate(1.0);
    const double handOff = HandOffRate(2.0);
    const double fromSta = ProxyRate(COINIT_APARTMENTTHREADED, 2.0);
    const double fromMta = ProxyRate(COINIT_MULTITHREADED, 2.0);
    std::printf("round trips per second: through a proxy from a single-threaded apartment %.0f (%.1f us each), "
                "from the multi-threaded apartment %.0f (%.1f us); bare two-thread hand-off %.0f (%.1f us); "
                "direct call %.0f\n",
                fromSta, 1e6 / fromSta, fromMta, 1e6 / fromMta, handOff, 1e6 / handOff, direct);
    std::printf("target 50000/s through a proxy: %s\n", fromSta >= 50000 && fromMta >= 50000 ? "met" : "NOT met");

    TimerRun(timerSeconds);
    UnRegisterTypeLib(LIBID_CrossingLib, 1, 0, 0, SYS_WIN64);
    lib->Release();
    CoUninitialize();
    std::remove(registry.c_str());
    std::remove((registry + ".lock").c_str());
    return 0;
}
