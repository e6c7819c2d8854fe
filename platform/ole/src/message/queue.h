// A thread's message queue: posted messages and the quit flag, under the wait lock,
// so that a wait can sleep on both handles and new input at once.
#pragma once

#include <deque>
#include <memory>

#include "thread/kernel.h"

namespace zem::ole::message {

class Queue final : public thread::InputSource {
public:
    Queue(DWORD threadId, std::shared_ptr<thread::Waiter> waiter)
        : threadId_(threadId), waiter_(std::move(waiter)) {}

    DWORD ThreadId() const noexcept { return threadId_; }

    // Under WaitLock(); false once the thread has gone.
    bool Post(const MSG& msg);
    // Under WaitLock(): the first message that passes the filter (WM_QUIT after every other).
    bool Take(MSG& out, HWND window, UINT filterMin, UINT filterMax, bool remove);
    // Under WaitLock(): takes out every posted message for which `match` holds.
    template <class Match>
    std::deque<MSG> Extract(Match match) {
        std::deque<MSG> taken;
        for (auto it = posted_.begin(); it != posted_.end();) {
            if (match(*it)) {
                taken.push_back(*it);
                it = posted_.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }
    void Quit(int code);  // under WaitLock()
    DWORD Status(UINT flags);  // under WaitLock()
    void Close();  // under WaitLock(): the thread has gone; its messages are dropped

    bool HasInput(bool anyInput) override;

private:
    const DWORD threadId_;
    std::shared_ptr<thread::Waiter> waiter_;
    std::deque<MSG> posted_;
    bool closed_ = false;
    bool quit_ = false;
    int quitCode_ = 0;
    bool fresh_ = false;        // posted since the thread last looked (MsgWait…)
    bool freshStatus_ = false;  // posted since the last GetQueueStatus
};

// The calling thread's queue, made on first use.
std::shared_ptr<Queue> CurrentQueue();
// Under WaitLock(): the queue of a thread, or null when it has none.
std::shared_ptr<Queue> QueueOf(DWORD threadId);
// The calling thread's queue if it already has one.
std::shared_ptr<Queue> ExistingQueue();

}  // namespace zem::ole::message
