// The process's kernel objects (events and threads) and the one wait that every
// Wait… and MsgWait… call is made of.
//
// All of their state is guarded by one lock, WaitLock(). A thread that has to
// block registers its Waiter with each object it waits for, and sleeps in poll()
// on the Waiter's eventfd; whoever signals an object or posts to the thread's
// queue writes that descriptor, once it has let go of the lock, so that the
// thread it wakes does not at once wait again for the lock it still holds.
// Nothing polls on a timer.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ole/api.h"

namespace zem::ole::thread {

// A mutex whose unlock also wakes the threads that its holder woke meanwhile (Waiter::Wake).
class WaitMutex {
public:
    void lock() { mutex_.lock(); }
    void unlock() noexcept;

private:
    std::mutex mutex_;
};

WaitMutex& WaitLock();

// One per thread: its wake descriptor.
class Waiter : public std::enable_shared_from_this<Waiter> {
public:
    Waiter();
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    bool Valid() const noexcept { return fd_ >= 0; }
    // Under WaitLock(): wakes the thread if it sleeps in a wait, when the lock is let go.
    void Wake() noexcept;
    // Without the lock: sleeps until woken or `milliseconds` (-1: no limit) have passed.
    void Sleep(int milliseconds) noexcept;
    // Without the lock: writes the wake descriptor.
    void Write() noexcept;

    bool waiting = false;  // under WaitLock()

private:
    int fd_ = -1;
};

// The calling thread's waiter (made on first use, kept while the thread lives).
const std::shared_ptr<Waiter>& CurrentWaiter();

struct KernelObject {
    enum class Kind { Event, Thread };
    explicit KernelObject(Kind k) : kind(k) {}
    Kind kind;
    // Under WaitLock():
    unsigned refs = 1;  // open handles plus internal holders
    bool signalled = false;
    bool manualReset = true;
    DWORD exitCode = STILL_ACTIVE;
    DWORD threadId = 0;
    std::vector<Waiter*> waiters;
};

// Under WaitLock(): a new object with one handle reference; its HANDLE is the pointer.
KernelObject* NewObject(KernelObject::Kind kind);
// Under WaitLock(): the object a handle names, or null for a closed or foreign handle.
KernelObject* Lookup(HANDLE handle);
// Under WaitLock(): drops one reference; the object goes with the last.
void Unref(KernelObject* object);
// Under WaitLock(): marks it signalled and wakes its waiters.
void Signal(KernelObject* object);

// Input in a thread's queue, for the MsgWait… variants: checked under WaitLock().
class InputSource {
public:
    // New input since the thread last looked at its queue, or with `anyInput` any input at all.
    virtual bool HasInput(bool anyInput) = 0;

protected:
    ~InputSource() = default;
};

// The wait: WAIT_OBJECT_0 + i, WAIT_OBJECT_0 + count for input, WAIT_TIMEOUT or WAIT_FAILED.
DWORD Wait(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, InputSource* input,
           bool anyInput);

}  // namespace zem::ole::thread
