#include "thread/kernel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <unordered_map>

namespace zem::ole::thread {
namespace {

// Every kernel object, owned here from its making to its last Unref, found by its handle. The
// table outlives every thread's last wait.
using ObjectTable = std::unordered_map<KernelObject*, std::unique_ptr<KernelObject>>;
ObjectTable& LiveObjects() {
    static auto* live = new ObjectTable;
    return *live;
}

bool Satisfied(KernelObject* object) { return object->signalled; }

void Consume(KernelObject* object) {
    if (object->kind == KernelObject::Kind::Event && !object->manualReset) object->signalled = false;
}

}  // namespace

namespace {

// The waiters this thread has woken while it holds WaitLock(), written to when it lets go. Each is
// held, so that a thread that ends meanwhile leaves its descriptor open until then. A thread that
// is ending has its thread-local objects destroyed in turn, some of which still signal (the end of
// its apartment answers the calls waiting there): once the list has gone, wakes are written at once.
thread_local bool t_toWakeGone = false;
struct ToWake {
    std::vector<std::shared_ptr<Waiter>> waiters;
    ~ToWake() { t_toWakeGone = true; }
};
thread_local ToWake t_toWake;

}  // namespace

void WaitMutex::unlock() noexcept {
    if (t_toWakeGone || t_toWake.waiters.empty()) {
        mutex_.unlock();
        return;
    }
    std::vector<std::shared_ptr<Waiter>> woken;
    woken.swap(t_toWake.waiters);
    mutex_.unlock();
    for (const auto& waiter : woken) waiter->Write();
    woken.clear();
    if (!t_toWakeGone && t_toWake.waiters.capacity() == 0) t_toWake.waiters.swap(woken);  // its block serves next time
}

WaitMutex& WaitLock() {
    static auto* lock = new WaitMutex;
    return *lock;
}

Waiter::Waiter() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
Waiter::~Waiter() {
    if (fd_ >= 0) close(fd_);
}

void Waiter::Wake() noexcept {
    if (!waiting || fd_ < 0) return;
    // Once is enough until the thread looks again.
    waiting = false;
    if (t_toWakeGone) return Write();
    try {
        t_toWake.waiters.push_back(shared_from_this());
    } catch (...) {
        Write();  // no room to remember it: woken at once, under the lock
    }
}

void Waiter::Write() noexcept {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(fd_, &one, sizeof one);
}

void Waiter::Sleep(int milliseconds) noexcept {
    pollfd entry{fd_, POLLIN, 0};
    int ready;
    do ready = poll(&entry, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    uint64_t count = 0;
    [[maybe_unused]] ssize_t got = read(fd_, &count, sizeof count);
}

const std::shared_ptr<Waiter>& CurrentWaiter() {
    thread_local const std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
    return waiter;
}

KernelObject* NewObject(KernelObject::Kind kind) {
    auto object = std::make_unique<KernelObject>(kind);
    KernelObject* handle = object.get();
    LiveObjects().emplace(handle, std::move(object));
    return handle;
}

KernelObject* Lookup(HANDLE handle) {
    auto* object = static_cast<KernelObject*>(handle);
    return LiveObjects().count(object) ? object : nullptr;
}

void Unref(KernelObject* object) {
    if (--object->refs) return;
    LiveObjects().erase(object);
}

void Signal(KernelObject* object) {
    object->signalled = true;
    for (Waiter* waiter : object->waiters) waiter->Wake();
}

DWORD Wait(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, InputSource* input,
           bool anyInput) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    const std::shared_ptr<Waiter>& self = CurrentWaiter();
    if (!self->Valid()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return WAIT_FAILED;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);

    std::unique_lock lock(WaitLock());
    std::vector<KernelObject*> objects(count);
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = Lookup(handles[i]);
        if (!objects[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    // The wait holds its objects, so that a handle closed meanwhile does not vanish under it.
    for (KernelObject* object : objects) ++object->refs;
    bool registered = false;
    auto leave = [&](DWORD answer) {
        for (KernelObject* object : objects) {
            if (registered) std::erase(object->waiters, self.get());
            Unref(object);
        }
        self->waiting = false;
        return answer;
    };

    for (;;) {
        if (waitAll && count) {
            if (std::all_of(objects.begin(), objects.end(), Satisfied)) {
                for (KernelObject* object : objects) Consume(object);
                return leave(WAIT_OBJECT_0);
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (Satisfied(objects[i])) {
                    Consume(objects[i]);
                    return leave(WAIT_OBJECT_0 + i);
                }
            }
        }
        if (input && input->HasInput(anyInput)) return leave(WAIT_OBJECT_0 + count);

        int remaining = -1;
        if (milliseconds != INFINITE) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return leave(WAIT_TIMEOUT);
            remaining = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        if (!registered) {
            for (KernelObject* object : objects) object->waiters.push_back(self.get());
            registered = true;
        }
        self->waiting = true;
        lock.unlock();
        self->Sleep(remaining);
        lock.lock();
    }
}

}  // namespace zem::ole::thread
