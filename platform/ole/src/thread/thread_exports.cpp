// Threads, events, waits and time with their Win32 names.
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "thread/kernel.h"
#include "catch_all.h"

using zem::ole::thread::KernelObject;
using zem::ole::thread::Lookup;
using zem::ole::thread::Unref;
using zem::ole::thread::WaitLock;

namespace {

// Carries CreateThread's arguments to the new thread. CreateThread owns it until pthread_create
// succeeds, ThreadMain from then on.
struct StartBlock {
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
    KernelObject* object;
    DWORD id;
};

// Thread ids are handed out by the process, never reused: a thread made by CreateThread gets
// its id before it starts, any other thread on its first call.
std::atomic<DWORD> g_nextThreadId{1};
// Zero means that no id has been given yet, which is why the counter starts at 1.
thread_local DWORD t_threadId = 0;
DWORD NewThreadId() { return g_nextThreadId.fetch_add(1, std::memory_order_relaxed); }

// Runs the caller's routine on the new thread, then publishes its result through the kernel
// object. The thread is detached, so waiting on that object takes the place of a join.
void* ThreadMain(void* raw) {
    const std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(raw));
    t_threadId = block->id;
    const DWORD code = block->start(block->parameter);
    {
        // The exit code is stored before the signal and under the same lock, so whoever finds the
        // thread signalled also finds its final code. The sleepers are woken as the guard lets go.
        std::lock_guard lock(WaitLock());
        block->object->exitCode = code;
        zem::ole::thread::Signal(block->object);
        // Gives up the running thread's reference. If the handle was closed earlier, the object is
        // destroyed here, so nothing may use it afterwards.
        Unref(block->object);
    }
    return nullptr;
}

// Shared by both CreateEvent forms. The state is set under the same lock that enters the object in
// the table, so no other thread can find it half made.
HANDLE NewEvent(BOOL manualReset, BOOL initialState, bool named) {
    if (named) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::lock_guard lock(WaitLock());
    KernelObject* event = zem::ole::thread::NewObject(KernelObject::Kind::Event);
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    return event;
}

// Call with WaitLock() held, and keep it while using the result: the pointer carries no reference
// of its own. A thread's handle is refused like an unknown one.
KernelObject* EventOf(HANDLE handle) {
    KernelObject* object = Lookup(handle);
    if (!object || object->kind != KernelObject::Kind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

}  // namespace

// Makes the start block and the kernel object first, then the detached thread. Suspended creation
// is refused because the thread runs as soon as pthread_create makes it.
ZEM_OLE_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t stackSize, LPTHREAD_START_ROUTINE start,
                                LPVOID parameter, DWORD flags, DWORD* threadId) try {
    if (!start || (flags & CREATE_SUSPENDED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const DWORD block_id = NewThreadId();
    // What the thread is handed is made before its kernel object, which nothing can then leak.
    auto block = std::make_unique<StartBlock>(StartBlock{start, parameter, nullptr, block_id});
    KernelObject* object;
    {
        std::lock_guard lock(WaitLock());
        object = zem::ole::thread::NewObject(KernelObject::Kind::Thread);
        object->refs = 2;  // the handle and the running thread
    }
    object->threadId = block_id;
    block->object = object;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A size of zero keeps the system's default; a smaller size than the platform's minimum is
    // raised to it, since pthread_attr_setstacksize would reject it.
    if (stackSize) pthread_attr_setstacksize(&attributes, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, ThreadMain, block.get());
    pthread_attr_destroy(&attributes);
    if (failed) {
        std::lock_guard lock(WaitLock());
        // No thread will run to drop the second reference, so the count is cut to one and the
        // Unref destroys the object. The block is still owned here and goes on return.
        object->refs = 1;
        Unref(object);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block.release();  // the thread's own from here
    // Taken from the local copy, because the new thread may already have finished and freed the
    // block.
    if (threadId) *threadId = block_id;
    return object;
} ZEM_OLE_CATCH_LAST_ERROR(nullptr)

ZEM_OLE_API DWORD GetCurrentThreadId() try {
    if (!t_threadId) t_threadId = NewThreadId();
    return t_threadId;
} ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) try {
    // Until ThreadMain stores a result, the answer is STILL_ACTIVE. An unknown handle is reported
    // as such even when exitCode is null too.
    std::lock_guard lock(WaitLock());
    KernelObject* object = Lookup(thread);
    if (!object || object->kind != KernelObject::Kind::Thread || !exitCode) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->exitCode;
    return TRUE;
} ZEM_OLE_CATCH_LAST_ERROR(FALSE)

ZEM_OLE_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCOLESTR name) try {
    // A null or empty name makes an unnamed event; any other name is refused by NewEvent.
    return NewEvent(manualReset, initialState, name && *name);
} ZEM_OLE_CATCH_LAST_ERROR(nullptr)

ZEM_OLE_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) try {
    return NewEvent(manualReset, initialState, name && *name);
} ZEM_OLE_CATCH_LAST_ERROR(nullptr)

ZEM_OLE_API BOOL SetEvent(HANDLE event) try {
    std::lock_guard lock(WaitLock());
    KernelObject* object = EventOf(event);
    if (!object) return FALSE;
    // The event stays signalled until it is reset or, if it resets automatically, until one wait
    // consumes it. Setting it twice before any wait therefore releases a single wait.
    zem::ole::thread::Signal(object);
    return TRUE;
} ZEM_OLE_CATCH_LAST_ERROR(FALSE)

ZEM_OLE_API BOOL ResetEvent(HANDLE event) try {
    std::lock_guard lock(WaitLock());
    KernelObject* object = EventOf(event);
    if (!object) return FALSE;
    object->signalled = false;
    return TRUE;
} ZEM_OLE_CATCH_LAST_ERROR(FALSE)

ZEM_OLE_API BOOL CloseHandle(HANDLE handle) try {
    std::lock_guard lock(WaitLock());
    KernelObject* object = Lookup(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Closing a running thread's handle does not stop the thread: its own reference keeps the
    // object until ThreadMain ends. A wait in progress holds one as well.
    Unref(object);
    return TRUE;
} ZEM_OLE_CATCH_LAST_ERROR(FALSE)

ZEM_OLE_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) try {
    return zem::ole::thread::Wait(1, &handle, false, milliseconds, nullptr, false);
} ZEM_OLE_CATCH_LAST_ERROR(WAIT_FAILED)

ZEM_OLE_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) try {
    // Wait itself accepts zero handles, for waits on input; with no input source either, such a
    // call could end only by its timeout.
    if (count == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return zem::ole::thread::Wait(count, handles, waitAll != FALSE, milliseconds, nullptr, false);
} ZEM_OLE_CATCH_LAST_ERROR(WAIT_FAILED)

ZEM_OLE_API DWORD GetTickCount() try { return static_cast<DWORD>(GetTickCount64()); } ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API ULONGLONG GetTickCount64() try {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345. The monotonic clock is
    // not moved by changes to the time of day.
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
} ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API void Sleep(DWORD milliseconds) try {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // pause() returns after a signal handler has run, so it is called again for as long as the
        // thread lives.
        for (;;) pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
} ZEM_OLE_CATCH_VOID()
