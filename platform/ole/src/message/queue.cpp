/*
 * Keeps a message queue for each thread that asks for one. CurrentQueue makes it at first use and
 * registers it by thread id; the registry holds it only weakly, while t_queue keeps it until the
 * thread ends. Post and Quit mark the queue as fresh and wake its owner, and Take hands out
 * messages in order of arrival. The queue's methods and QueueOf take no lock, so the caller must
 * hold WaitLock.
 */
#include "message/queue.h"

#include "message/window.h"

#include <unordered_map>

namespace zem::ole::message {
namespace {

using thread::WaitLock;

std::unordered_map<DWORD, std::weak_ptr<Queue>>& Queues() {
    static auto* queues = new std::unordered_map<DWORD, std::weak_ptr<Queue>>;
    return *queues;
}

bool Passes(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (msg.hwnd) return false;
    } else if (window && msg.hwnd != window) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// Owns the thread's queue; the queue is closed when the thread ends.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    ~QueueHolder() {
        if (!queue) return;
        // One lock covers all three steps, so no other thread can find a queue or window that is
        // half gone.
        std::lock_guard lock(WaitLock());
        Queues().erase(queue->ThreadId());
        ForgetWindowsOf(queue->ThreadId());
        queue->Close();
    }
};
thread_local QueueHolder t_queue;

}  // namespace

bool Queue::Post(const MSG& msg) {
    if (closed_) return false;
    posted_.push_back(msg);
    fresh_ = freshStatus_ = true;
    waiter_->Wake();
    return true;
}

bool Queue::Take(MSG& out, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    // Cleared even if nothing passes the filter; otherwise HasInput would stay true and a waiting
    // loop would spin on the message it skips.
    fresh_ = false;
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        if (!Passes(*it, window, filterMin, filterMax)) continue;
        out = *it;
        if (remove) posted_.erase(it);
        return true;
    }
    // Looked at only after the posted messages, so those that pass the filter come out before
    // WM_QUIT.
    if (quit_ && ((filterMin == 0 && filterMax == 0) || (filterMin <= WM_QUIT && WM_QUIT <= filterMax))) {
        out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, GetTickCount(), {0, 0}};
        if (remove) quit_ = false;
        return true;
    }
    return false;
}

void Queue::Quit(int code) {
    quit_ = true;
    quitCode_ = code;
    fresh_ = freshStatus_ = true;
    waiter_->Wake();
}

DWORD Queue::Status(UINT flags) {
    const DWORD mask = flags & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
    const DWORD now = (!posted_.empty() || quit_) ? mask : 0;
    const DWORD fresh = freshStatus_ ? mask : 0;
    freshStatus_ = false;
    // The high word holds what is new since the last call: after a post, flags of 8 give
    // 0x00080008, then 0x00000008.
    return (fresh << 16) | now;
}

void Queue::Close() {
    closed_ = true;
    posted_.clear();
}

bool Queue::HasInput(bool anyInput) { return fresh_ || (anyInput && (!posted_.empty() || quit_)); }

std::shared_ptr<Queue> CurrentQueue() {
    if (!t_queue.queue) {
        auto queue = std::make_shared<Queue>(GetCurrentThreadId(), thread::CurrentWaiter());
        std::lock_guard lock(WaitLock());
        Queues()[queue->ThreadId()] = queue;
        t_queue.queue = std::move(queue);
    }
    return t_queue.queue;
}

std::shared_ptr<Queue> ExistingQueue() { return t_queue.queue; }

std::shared_ptr<Queue> QueueOf(DWORD threadId) {
    auto found = Queues().find(threadId);
    return found == Queues().end() ? nullptr : found->second.lock();
}

}  // namespace zem::ole::message
