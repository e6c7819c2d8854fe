// Message queues and message-only windows with their Win32 names.
#include <unistd.h>

#include <string>
#include <utility>
#include <unordered_map>

#include "message/window.h"
#include "registry/utf.h"
#include "catch_all.h"

using zem::ole::message::CurrentQueue;
using zem::ole::message::FindWindow;
using zem::ole::message::Queue;
using zem::ole::message::Window;
using zem::ole::thread::WaitLock;

namespace zem::ole::message {
namespace {

// Windows and classes of the whole process. Access is guarded by WaitLock, the same lock that
// guards the queues, so a window and its queue can be looked up and used in one step.
struct WindowTable {
    std::unordered_map<HWND, Window> windows;
    // Handles are plain numbers, not addresses: 0x10000, then 0x10010 and so on. The counter only
    // grows, so the handle of a destroyed window is not given to the next one.
    uintptr_t next = 0x10000;
    std::unordered_map<std::u16string, std::pair<ATOM, WNDPROC>> classes;  // by folded name
    ATOM nextAtom = 0xC000;
};
WindowTable& Table() {
    // Never deleted, so threads that end while the process exits can still reach the table.
    static auto* table = new WindowTable;
    return *table;
}

// Gives an empty string both for null and for text that cannot be converted; AddClass turns an
// empty name down.
std::u16string Widen(LPCSTR text) {
    if (!text) return {};
    auto wide = utf::FromUtf8(text);
    return wide ? *wide : std::u16string();
}

ATOM AddClass(LPCOLESTR name, WNDPROC proc) {
    if (!name || !*name || !proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(WaitLock());
    auto& classes = Table().classes;
    // Names that fold alike are one class, so registering the second of them fails.
    const std::u16string key = utf::Fold(name);
    if (classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Taken only after the duplicate check, so a refused registration uses up no atom.
    const ATOM atom = Table().nextAtom++;
    classes[key] = {atom, proc};
    return atom;
}

BOOL RemoveClass(LPCOLESTR name) {
    std::lock_guard lock(WaitLock());
    // Windows of the class live on after this, because NewWindow copied the procedure into each of
    // them.
    if (!name || !Table().classes.erase(utf::Fold(name))) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    return TRUE;
}

HWND NewWindow(LPCOLESTR className, HWND parent, HINSTANCE instance, LPVOID param) {
    // Only message-only windows exist here, so a real parent window is refused.
    if (parent && parent != HWND_MESSAGE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // CurrentQueue takes WaitLock itself when it makes the queue, so it must be called before the
    // lock is taken below.
    std::shared_ptr<Queue> queue = CurrentQueue();
    HWND window;
    WNDPROC proc;
    {
        std::lock_guard lock(WaitLock());
        auto found = className ? Table().classes.find(utf::Fold(className)) : Table().classes.end();
        if (found == Table().classes.end()) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        proc = found->second.second;
        window = reinterpret_cast<HWND>(Table().next);
        Table().next += 0x10;
        // Entered before the procedure runs, so that the WM_CREATE handler can already use the
        // handle, for instance to store its user data.
        Table().windows[window] = Window{queue->ThreadId(), queue, proc, 0};
    }
    CREATESTRUCTW create{param, instance, nullptr, parent, 0, 0, 0, 0, 0, nullptr, className, 0};
    // Runs without the lock, because the procedure may call back into functions here that take it.
    // A return of -1 refuses the creation: the window is removed again and gets no WM_DESTROY.
    if (proc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        std::lock_guard lock(WaitLock());
        Table().windows.erase(window);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return window;
}

// The procedure of a window of the calling thread, or null.
WNDPROC OwnProcedure(HWND window) {
    // The procedure is returned rather than called here, so that it runs after the lock is gone. A
    // window of another thread is reported like one that does not exist.
    std::lock_guard lock(WaitLock());
    Window* found = FindWindow(window);
    if (!found || found->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return found->proc;
}

BOOL PostTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a window this is a message to the calling thread itself. PostThreadMessageW takes
    // the lock, so this comes before the lock below.
    if (!window) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    std::lock_guard lock(WaitLock());
    Window* found = FindWindow(window);
    if (!found) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The lock is held from the lookup to the post, so the owning thread cannot close its queue in
    // between.
    if (!found->queue->Post(MSG{window, message, wParam, lParam, GetTickCount(), {0, 0}})) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

bool ValidFilter(HWND window) {
    // Null stands for any message and -1 for messages without a window; Passes applies both. Any
    // other handle must be a window of the calling thread.
    if (!window || window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return true;
    std::lock_guard lock(WaitLock());
    Window* found = FindWindow(window);
    if (found && found->threadId == GetCurrentThreadId()) return true;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

}  // namespace

// The caller must hold WaitLock and use the pointer only while it does, since another thread could
// erase the entry afterwards.
Window* FindWindow(HWND window) {
    auto found = Table().windows.find(window);
    return found == Table().windows.end() ? nullptr : &found->second;
}

void ForgetWindowsOf(DWORD threadId) {
    // Takes no lock, because QueueHolder calls it with WaitLock held. The procedures are not told:
    // no WM_DESTROY is sent.
    std::erase_if(Table().windows, [&](const auto& entry) { return entry.second.threadId == threadId; });
}

}  // namespace zem::ole::message

using namespace zem::ole::message;

ZEM_OLE_API BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) try {
    std::lock_guard lock(WaitLock());
    std::shared_ptr<Queue> queue = zem::ole::message::QueueOf(threadId);
    // A thread has no queue until it first calls something that uses CurrentQueue; until then
    // posting to it fails with ERROR_INVALID_THREAD_ID.
    if (!queue || !queue->Post(MSG{nullptr, message, wParam, lParam, GetTickCount(), {0, 0}})) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
} ZEM_OLE_CATCH_LAST_ERROR(0)
ZEM_OLE_API BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) try {
    return PostThreadMessageW(threadId, message, wParam, lParam);
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) try {
    return PostTo(window, message, wParam, lParam);
} ZEM_OLE_CATCH_LAST_ERROR(0)
ZEM_OLE_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) try {
    return PostTo(window, message, wParam, lParam);
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) try {
    WNDPROC proc = OwnProcedure(window);
    // The procedure runs at once as a plain nested call, ahead of anything still posted. For
    // another thread's window the result is 0 with the last error set.
    return proc ? proc(window, message, wParam, lParam) : 0;
} ZEM_OLE_CATCH_RETURN_VALUE(0)
ZEM_OLE_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) try {
    return SendMessageW(window, message, wParam, lParam);
} ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) try {
    if (!msg || !ValidFilter(window)) return FALSE;
    // As elsewhere, the queue is fetched before the lock, which CurrentQueue may need for itself.
    std::shared_ptr<Queue> queue = CurrentQueue();
    std::lock_guard lock(WaitLock());
    // Without PM_REMOVE the message is copied out and stays queued, so the next call can find it
    // again.
    return queue->Take(*msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
} ZEM_OLE_CATCH_LAST_ERROR(0)
ZEM_OLE_API BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) try {
    return PeekMessageW(msg, window, filterMin, filterMax, removeFlags);
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) try {
    // An error is -1 and not 0, because 0 tells the caller's loop that WM_QUIT came.
    if (!msg || !ValidFilter(window)) return -1;
    std::shared_ptr<Queue> queue = CurrentQueue();
    for (;;) {
        {
            // The lock covers only the look into the queue. It must be free during the wait, or no
            // other thread could post the message waited for.
            std::lock_guard lock(WaitLock());
            if (queue->Take(*msg, window, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        // A message that does not pass the filter still wakes the wait; the loop looks again.
        if (zem::ole::thread::Wait(0, nullptr, false, INFINITE, queue.get(), false) == WAIT_FAILED) return -1;
    }
} ZEM_OLE_CATCH_LAST_ERROR(-1)
ZEM_OLE_API BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) try {
    return GetMessageW(msg, window, filterMin, filterMax);
} ZEM_OLE_CATCH_LAST_ERROR(-1)

// No keyboard input reaches these queues, so there is nothing to translate.
ZEM_OLE_API BOOL TranslateMessage(const MSG*) try { return FALSE; } ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API LRESULT DispatchMessageW(const MSG* msg) try {
    // A message posted to a thread has no window and so no procedure; it is dropped here.
    if (!msg || !msg->hwnd) return 0;
    // The handle is looked up again now, so a message whose window was destroyed after posting
    // reaches nobody and gives 0.
    WNDPROC proc = OwnProcedure(msg->hwnd);
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
} ZEM_OLE_CATCH_RETURN_VALUE(0)
ZEM_OLE_API LRESULT DispatchMessageA(const MSG* msg) try { return DispatchMessageW(msg); } ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API void PostQuitMessage(int exitCode) try {
    std::shared_ptr<Queue> queue = CurrentQueue();
    std::lock_guard lock(WaitLock());
    // This only marks the queue; GetMessageW returns WM_QUIT once no posted message passes its
    // filter.
    queue->Quit(exitCode);
} ZEM_OLE_CATCH_VOID()

ZEM_OLE_API DWORD GetQueueStatus(UINT flags) try {
    std::shared_ptr<Queue> queue = CurrentQueue();
    std::lock_guard lock(WaitLock());
    return queue->Status(flags);
} ZEM_OLE_CATCH_RETURN_VALUE(0)

ZEM_OLE_API DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                              DWORD wakeMask, DWORD flags) try {
    // Fetched even when the mask asks for no input, so from here on other threads can post to this
    // one.
    std::shared_ptr<Queue> queue = CurrentQueue();
    // Posted messages are the only input these queues carry.
    const bool wantsInput = (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_SENDMESSAGE)) != 0;
    // A null queue leaves only the handles and the timeout to end the wait. With
    // MWMO_INPUTAVAILABLE, input that an earlier call already saw counts too.
    return zem::ole::thread::Wait(count, handles, (flags & MWMO_WAITALL) != 0, milliseconds,
                                  wantsInput ? queue.get() : nullptr, (flags & MWMO_INPUTAVAILABLE) != 0);
} ZEM_OLE_CATCH_LAST_ERROR(WAIT_FAILED)

ZEM_OLE_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                            DWORD wakeMask) try {
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
} ZEM_OLE_CATCH_LAST_ERROR(WAIT_FAILED)

ZEM_OLE_API ATOM RegisterClassExW(const WNDCLASSEXW* c) try {
    // Only the name and the procedure are used; the structure's other fields have no effect.
    return c ? AddClass(c->lpszClassName, c->lpfnWndProc) : 0;
} ZEM_OLE_CATCH_LAST_ERROR(0)
ZEM_OLE_API ATOM RegisterClassW(const WNDCLASSW* c) try {
    return c ? AddClass(c->lpszClassName, c->lpfnWndProc) : 0;
} ZEM_OLE_CATCH_LAST_ERROR(0)
ZEM_OLE_API ATOM RegisterClassExA(const WNDCLASSEXA* c) try {
    // The widened string lives until the end of the full expression, long enough because AddClass
    // keeps its own folded copy.
    return c ? AddClass(Widen(c->lpszClassName).c_str(), c->lpfnWndProc) : 0;
} ZEM_OLE_CATCH_LAST_ERROR(0)
ZEM_OLE_API ATOM RegisterClassA(const WNDCLASSA* c) try {
    return c ? AddClass(Widen(c->lpszClassName).c_str(), c->lpfnWndProc) : 0;
} ZEM_OLE_CATCH_LAST_ERROR(0)
ZEM_OLE_API BOOL UnregisterClassW(LPCOLESTR className, HINSTANCE) try {
    // The instance is ignored, as classes are shared by the whole process.
    return RemoveClass(className);
} ZEM_OLE_CATCH_LAST_ERROR(0)
ZEM_OLE_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE) try {
    return RemoveClass(Widen(className).c_str());
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API HWND CreateWindowExW(DWORD, LPCOLESTR className, LPCOLESTR, DWORD, int, int, int, int, HWND parent, void*,
                                 HINSTANCE instance, LPVOID param) try {
    // Styles, title, position and size are dropped, since these windows are never shown.
    return NewWindow(className, parent, instance, param);
} ZEM_OLE_CATCH_LAST_ERROR(nullptr)
ZEM_OLE_API HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND parent, void*,
                                 HINSTANCE instance, LPVOID param) try {
    return NewWindow(Widen(className).c_str(), parent, instance, param);
} ZEM_OLE_CATCH_LAST_ERROR(nullptr)

ZEM_OLE_API BOOL DestroyWindow(HWND window) try {
    WNDPROC proc = OwnProcedure(window);
    if (!proc) return FALSE;
    // Sent while the window is still in the table, so the handler can read its user data, and
    // without the lock, so it can call back. Messages still queued for the window stay there.
    proc(window, WM_DESTROY, 0, 0);
    std::lock_guard lock(WaitLock());
    return zem::ole::message::Table().windows.erase(window) ? TRUE : FALSE;
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API BOOL IsWindow(HWND window) try {
    std::lock_guard lock(WaitLock());
    return FindWindow(window) ? TRUE : FALSE;
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) try {
    std::lock_guard lock(WaitLock());
    Window* found = FindWindow(window);
    // The table holds only windows of this process, so its own id is the answer for each of them.
    if (processId) *processId = found ? static_cast<DWORD>(getpid()) : 0;
    return found ? found->threadId : 0;
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) try {
    std::lock_guard lock(WaitLock());
    Window* found = FindWindow(window);
    if (!found || (index != GWLP_USERDATA && index != GWLP_WNDPROC)) {
        SetLastError(found ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (index == GWLP_WNDPROC) {
        const LONG_PTR old = reinterpret_cast<LONG_PTR>(found->proc);
        // Takes effect with the next lookup; a call that already fetched the old procedure
        // finishes with it.
        found->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    }
    return std::exchange(found->userData, value);
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API LONG_PTR GetWindowLongPtrW(HWND window, int index) try {
    std::lock_guard lock(WaitLock());
    Window* found = FindWindow(window);
    if (!found || (index != GWLP_USERDATA && index != GWLP_WNDPROC)) {
        SetLastError(found ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return index == GWLP_WNDPROC ? reinterpret_cast<LONG_PTR>(found->proc) : found->userData;
} ZEM_OLE_CATCH_LAST_ERROR(0)

ZEM_OLE_API LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) try {
    // DestroyWindow accepts only a window of the calling thread, so WM_CLOSE has an effect only
    // there.
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
} ZEM_OLE_CATCH_RETURN_VALUE(0)
ZEM_OLE_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) try {
    return DefWindowProcW(window, message, wParam, lParam);
} ZEM_OLE_CATCH_RETURN_VALUE(0)
