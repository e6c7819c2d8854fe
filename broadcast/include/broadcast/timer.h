// CTimer: a thread of its own that calls the owner's _OnTimer at a fixed interval, through an
// interface marshalled into the thread's apartment, so that every call is carried out on the
// owner's thread while that thread dispatches its messages.
//
// The owner supplies the interface to be called (TimerTarget()); the thread holds it only as a
// proxy and drops it when the timer is turned off. TimerOff dispatches the waiting thread's
// messages, so a call that the timer thread has already made, and the release of its proxy,
// reach the owner's apartment and the thread can end.
//
// Between calls the thread waits on an event that TimerOff sets, with the interval as the
// timeout: it wakes once per call and at once when the timer is turned off, and never polls.
#pragma once

#include <atomic>
#include <utility>

#include "ole/ole.h"

namespace zem::broadcast {

template <class T, class Interface, const IID* InterfaceId>
class CTimer {
public:
    // Sets the interval; starts the thread when the timer is off. The results of the marshalling
    // and of the thread creation are not looked at: without them no calls are made.
    HRESULT TimerOn(DWORD intervalMs) {
        intervalMs_.store(intervalMs);
        if (timerOn_.load()) return S_OK;
        timerOn_.store(1);
        if (!stopEvent_) stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        else ResetEvent(stopEvent_);
        marshalStream_ = nullptr;
        Interface* target = static_cast<T*>(this)->TimerTarget();
        if (target) CoMarshalInterThreadInterfaceInStream(*InterfaceId, target, &marshalStream_);
        waiting_.store(0);
        threadHandle_ = CreateThread(nullptr, 0, &CTimer::ThreadMain, this, 0, &threadId_);
        return S_OK;
    }

    // Stops the thread and waits for its end, dispatching this thread's messages meanwhile.
    void TimerOff() {
        if (!timerOn_.load()) return;
        timerOn_.store(0);
        if (stopEvent_) SetEvent(stopEvent_);
        if (!threadHandle_) {
            ReleaseUnusedStream();
            return;
        }
        for (bool ended = false; !ended;) {
            const DWORD woken = MsgWaitForMultipleObjects(1, &threadHandle_, FALSE, INFINITE, QS_ALLINPUT);
            if (woken != WAIT_OBJECT_0 + 1) break;  // the thread ended, or the wait itself failed
            ended = DispatchWaitingMessages([this] { return WaitForSingleObject(threadHandle_, 0) == WAIT_OBJECT_0; });
        }
        WaitForSingleObject(threadHandle_, INFINITE);
        // The thread's last release of its proxy may still wait in the queue: it is delivered now,
        // so that what the proxy held is let go before the owner is.
        DispatchWaitingMessages();
        CloseHandle(threadHandle_);
        threadHandle_ = nullptr;
        ReleaseUnusedStream();
    }

protected:
    CTimer() = default;
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;
    ~CTimer() {  // the owner turns the timer off first
        if (stopEvent_) CloseHandle(stopEvent_);
    }

private:
    // Takes every waiting message from this thread's queue and dispatches it, until `stop` says so
    // after one; true when it stopped for that reason.
    template <class Stop = bool (*)()>
    static bool DispatchWaitingMessages(Stop stop = [] { return false; }) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            if (stop()) return true;
        }
        return false;
    }

    static DWORD WINAPI ThreadMain(LPVOID parameter) {
        static_cast<CTimer*>(parameter)->Run();
        return 0;
    }

    void Run() {
        CoInitialize(nullptr);
        if (timerTarget_) {
            timerTarget_->Release();
            timerTarget_ = nullptr;
        }
        if (IStream* stream = std::exchange(marshalStream_, nullptr))
            CoGetInterfaceAndReleaseStream(stream, *InterfaceId, reinterpret_cast<void**>(&timerTarget_));
        startTick_ = GetTickCount();
        while (timerOn_.load()) {
            waiting_.store(1);
            currentTick_ = GetTickCount();
            // The first call comes an interval after the first interval since the thread's start,
            // each later one an interval after the previous call's end.
            const DWORD interval = intervalMs_.load();
            const DWORD elapsed = currentTick_ - startTick_;
            const DWORD timeout = interval + (elapsed < interval ? interval - elapsed : 0);
            const DWORD woken = stopEvent_ ? WaitForSingleObject(stopEvent_, timeout) : (Sleep(timeout), WAIT_TIMEOUT);
            waiting_.store(0);
            if (woken == WAIT_OBJECT_0 || !timerOn_.load()) break;
            if (timerTarget_) timerTarget_->_OnTimer();
        }
        if (timerTarget_) {
            timerTarget_->Release();
            timerTarget_ = nullptr;
        }
        CoUninitialize();
    }

    // A stream the thread never took (it could not be started) still holds a marshalled reference.
    void ReleaseUnusedStream() {
        if (IStream* stream = std::exchange(marshalStream_, nullptr)) {
            CoReleaseMarshalData(stream);
            stream->Release();
        }
    }

    std::atomic<DWORD> intervalMs_{0};
    HANDLE threadHandle_ = nullptr;
    HANDLE stopEvent_ = nullptr;  // set by TimerOff, manual reset
    DWORD threadId_ = 0;
    IStream* marshalStream_ = nullptr;
    Interface* timerTarget_ = nullptr;
    std::atomic<LONG> timerOn_{0};
    std::atomic<LONG> waiting_{0};
    DWORD startTick_ = 0;
    DWORD currentTick_ = 0;
};

}  // namespace zem::broadcast
