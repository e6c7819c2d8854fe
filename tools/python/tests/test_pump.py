"""The pump: an object's event raised from another thread (its worker calls it through a
marshalled interface) reaches the script's handler on the script's own thread, and only
while the script pumps."""

import ctypes as C
import os
import tempfile
import threading
import time
import unittest

if "ZEM_REGISTRY_FILE" not in os.environ:
    os.environ["ZEM_REGISTRY_FILE"] = os.path.join(tempfile.mkdtemp(prefix="zemauto-pump-"), "registry.reg")

import zemauto  # noqa: E402
from zemauto import _ole as ole  # noqa: E402
from zemauto._dispatch import Dispatch  # noqa: E402

TICKER = os.environ.get("ZEMAUTO_TICKER", "")


def make_ticker():
    """A Ticker made by its module, with the module's type library registered."""
    lib = ole.lib()
    lib.CoInitializeEx(None, ole.COINIT_APARTMENTTHREADED)
    type_lib = C.c_void_p()
    load = lib.LoadTypeLibEx
    load.restype, load.argtypes = C.c_int32, [C.c_char_p, C.c_int32, C.POINTER(C.c_void_p)]
    hr = load(ole.wide(TICKER), 1, C.byref(type_lib))  # REGKIND_REGISTER
    if hr < 0:
        raise zemauto.ComError(hr, "registering the Ticker type library")
    ole.release(type_lib.value)
    create = C.CDLL(TICKER).ZemAutoTickerCreate
    create.restype, create.argtypes = C.c_int32, [C.POINTER(C.c_void_p)]
    pointer = C.c_void_p()
    hr = create(C.byref(pointer))
    if hr < 0:
        raise zemauto.ComError(hr, "ZemAutoTickerCreate")
    return Dispatch._adopt(pointer.value)


@unittest.skipUnless(TICKER and os.path.exists(TICKER), "the Ticker test module is not built")
class PumpTest(unittest.TestCase):
    def test_events_from_another_thread_run_on_this_thread_inside_the_pump(self):
        ticker = make_ticker()
        seen = []
        pumping = {"now": False}

        class Handler:
            def OnTicked(self, number, thread):
                seen.append((number, thread, threading.get_ident(), pumping["now"]))
                if number == 3:
                    zemauto.stop()

        with zemauto.advise(ticker, Handler()):
            ticker.Start(3, 20)
            time.sleep(0.3)  # the worker's calls wait: nothing runs while the script does not pump
            self.assertEqual(seen, [])
            self.assertEqual(ticker.Ticks, 0)
            pumping["now"] = True
            stopped = zemauto.pump(10)
            pumping["now"] = False
            self.assertTrue(stopped)
            ticker.Join()
        owner = ticker.OwnerThread
        self.assertEqual([s[0] for s in seen], [1, 2, 3])
        self.assertTrue(all(s[1] == owner for s in seen), seen)  # the object's thread raised each
        self.assertTrue(all(s[2] == threading.get_ident() for s in seen), seen)
        self.assertTrue(all(s[3] for s in seen), seen)

    def test_pump_waiting_dispatches_what_is_there_and_returns(self):
        ticker = make_ticker()
        numbers = []
        with zemauto.advise(ticker, lambda name, number, thread: numbers.append(number)):
            ticker.Start(2, 0)
            deadline = time.monotonic() + 10
            while len(numbers) < 2 and time.monotonic() < deadline:
                zemauto.pump_waiting()
                time.sleep(0.01)
            ticker.Join()
        self.assertEqual(numbers, [1, 2])

    def test_a_timed_pump_returns_when_the_time_is_up(self):
        start = time.monotonic()
        self.assertFalse(zemauto.pump(0.05))
        self.assertGreaterEqual(time.monotonic() - start, 0.05)


if __name__ == "__main__":
    unittest.main()
