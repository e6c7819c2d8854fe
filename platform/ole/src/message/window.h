// Window objects: every window is a message-only window of the thread that made it.
#pragma once

#include "message/queue.h"

namespace zem::ole::message {

struct Window {
    DWORD threadId = 0;
    std::shared_ptr<Queue> queue;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
};

// Under WaitLock(): the window, or null for a destroyed or unknown handle.
Window* FindWindow(HWND window);
// Under WaitLock(): forgets every window of a thread that has ended.
void ForgetWindowsOf(DWORD threadId);

}  // namespace zem::ole::message
