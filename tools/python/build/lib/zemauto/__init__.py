"""zemauto: a script host for the ZemAudioFileWMA3 automation objects.

The objects are reached as a script language reaches them on Windows: through
IDispatch alone (GetIDsOfNames and Invoke), over the platform library of the
installation it finds (ZEMWMA_BIN, else the zemwma on PATH, else /usr/local or
/usr). Nothing here is compiled.

    import zemauto
    f = zemauto.Dispatch("ZemAudioFileWMA3.AudioFileWMA3")
    f.OpenFile("song.wma")
    pcm = f.ReadFile(44100)           # [out] parameters come back as the result
    f.SeekFileToMs(1000)              # Origin left out: its default applies

Objects live in the single-threaded apartment of the thread that made them; calls that
other threads make to them, and the events those calls raise, run on that thread while it
pumps messages:

    conn = zemauto.advise(obj, handler)   # handler.On<Event>(...) runs on this thread...
    zemauto.pump(10)                      # ...inside the pump: for 10 s or until zemauto.stop()
    zemauto.pump_waiting()                # or: dispatch what is waiting and return
"""

from ._dispatch import ComError, Dispatch
from ._events import Connection, advise
from ._format import AudioFormat
from ._pump import pump, pump_waiting, stop

__all__ = ["AudioFormat", "ComError", "Connection", "Dispatch", "advise", "pump", "pump_waiting", "stop"]
