"""The message pump of the thread that made the objects.

The objects live in the single-threaded apartment of the thread that created them. Calls
that other threads make to them (an object's own worker reaching it through a marshalled
interface, for instance) wait in this thread's queue and run, with the event handlers they
raise, only while this thread dispatches: inside pump() or pump_waiting()."""

import ctypes as C
import time

from . import _ole as ole

_stop_requested = False


def stop():
    """Ends the pump() that is running (call it from an event handler)."""
    global _stop_requested
    _stop_requested = True


def _dispatch_waiting(lib):
    """Dispatches what is in the queue now; False once WM_QUIT was taken."""
    msg = ole.MSG()
    count = 0
    while lib.PeekMessageW(C.byref(msg), None, 0, 0, ole.PM_REMOVE):
        if msg.message == ole.WM_QUIT:
            lib.PostQuitMessage(int(msg.wParam))  # left for whoever runs the thread's own loop
            return count, False
        lib.TranslateMessage(C.byref(msg))
        lib.DispatchMessageW(C.byref(msg))
        count += 1
        if _stop_requested:
            break
    return count, True


def pump_waiting():
    """Dispatches the messages waiting now, without blocking; returns how many."""
    lib = ole.lib()
    lib.CoInitializeEx(None, ole.COINIT_APARTMENTTHREADED)
    return _dispatch_waiting(lib)[0]


def pump(seconds=None):
    """Dispatches messages for `seconds` (None: until stop()), or until a handler calls stop().
    Returns True when stop() ended it, False when the time ran out."""
    global _stop_requested
    lib = ole.lib()
    lib.CoInitializeEx(None, ole.COINIT_APARTMENTTHREADED)
    _stop_requested = False
    deadline = None if seconds is None else time.monotonic() + seconds
    try:
        while not _stop_requested:
            if deadline is None:
                wait = ole.INFINITE
            else:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                wait = max(1, int(left * 1000))
            lib.MsgWaitForMultipleObjectsEx(0, None, wait, ole.QS_ALLINPUT, ole.MWMO_INPUTAVAILABLE)
            _, running = _dispatch_waiting(lib)
            if not running:
                return False
        return True
    finally:
        _stop_requested = False
