"""zemauto: a script host for the ZemAudioFileWMA3 automation objects.

The objects are reached as a script language reaches them on Windows: through
IDispatch alone (GetIDsOfNames and Invoke), over the platform library that the
environment variable ZEMWMA_BIN locates. Nothing here is compiled.

    import zemauto
    f = zemauto.Dispatch("ZemAudioFileWMA3.AudioFileWMA3")
    f.OpenFile("song.wma")
    pcm = f.ReadFile(44100)           # [out] parameters come back as the result
    f.SeekFileToMs(1000)              # Origin left out: its default applies
"""

from ._dispatch import ComError, Dispatch
from ._events import Connection, advise

__all__ = ["ComError", "Connection", "Dispatch", "advise"]
