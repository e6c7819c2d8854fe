"""Broadcasts a WAV file live through the component, with zemauto alone:
    PYTHONPATH=tools/python ZEMWMA_BIN=build/bin python3 broadcast_wav.py song.wav [PORT [SECONDS]]
Listen with `ffmpeg -i mmsh://127.0.0.1:PORT/ ...` or any player of http://HOST:PORT/."""

import struct
import sys
import wave

import zemauto


def main(path, port=8080, seconds=None):
    song = wave.open(path, "rb")
    channels, width, rate = song.getnchannels(), song.getsampwidth(), song.getframerate()
    # An audio array: the PCM's WAVEFORMATEX, then its frames; the service converts what it must.
    header = struct.pack("<HHIIHHH", 1, channels, rate, rate * channels * width, channels * width, 8 * width, 0)

    service = zemauto.Dispatch("ZemAudioFileWMA3.AudioBroadcastServiceW")
    service.SetFormat(zemauto.AudioFormat())  # the stock profiles; the first is chosen

    def on_request(_event):  # RequestOnLoadAudioArray: the next 100 ms of the song
        frames = song.readframes(rate // 10)
        if frames:
            service.SendAudioArray(header + frames)
        else:
            zemauto.stop()

    with zemauto.advise(service, on_request):
        service.Start(port)
        print(service.HostURL, flush=True)
        zemauto.pump(seconds)  # events arrive on this thread while it pumps; until stop()
    service.Stop()


if __name__ == "__main__":
    main(sys.argv[1], *(int(a) for a in sys.argv[2:4]))
