"""A broadcast that is handed one array too long to hold, and goes on:
    PYTHONPATH=tools/python ZEMWMA_BIN=build/bin python3 oversized_array.py [PORT]

The service is started on 127.0.0.1 (ZEM_NET_BIND) and ffmpeg listens from the start. The
first request is answered with 70 s of audio at once, which the broadcast cannot hold ahead of
its clock: SendAudioArray refuses it with E_INVALIDARG and nothing changes. The next 150
requests get 100 ms each, all taken; then Restart, and 20 more arrays. ffmpeg's decode must
cover the 15 s sent before Restart and go on after it. Prints each step and exits 1 if one goes wrong."""

import math
import os
import struct
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("ZEM_NET_BIND", "127.0.0.1")

import zemauto  # noqa: E402

RATE, CHANNELS = 44100, 2
HEADER = struct.pack("<HHIIHHH", 1, CHANNELS, RATE, RATE * CHANNELS * 2, CHANNELS * 2, 16, 0)
E_INVALIDARG = 0x80070057


def tone(first_frame, frames):
    out = bytearray()
    for i in range(first_frame, first_frame + frames):
        v = int(8000 * math.sin(2 * math.pi * 440 * i / RATE))
        out += struct.pack("<hh", v, v)
    return bytes(out)


def main(port=0):
    service = zemauto.Dispatch("ZemAudioFileWMA3.AudioBroadcastServiceW")
    service.SetFormat(zemauto.AudioFormat())
    state = {"requests": 0, "taken": 0, "refused": None, "frame": 0, "failures": [], "after_restart": 0,
             "restarted": False}
    info = service.AudioInfo
    long_array = HEADER + bytes(RATE * CHANNELS * 2 * 70)

    def on_request(_event):
        state["requests"] += 1
        if state["refused"] is None:
            before = (info.Samples, info.Duration)
            try:
                service.SendAudioArray(long_array)
                state["failures"].append("the 70 s array was taken")
            except zemauto.ComError as error:
                state["refused"] = error
                if (info.Samples, info.Duration) != before:
                    state["failures"].append(f"the refusal changed Samples/Duration: {before} -> {(info.Samples, info.Duration)}")
            return
        if state["taken"] < 150 or (state["restarted"] and state["after_restart"] < 20):
            try:
                service.SendAudioArray(HEADER + tone(state["frame"], RATE // 10))
            except zemauto.ComError as error:
                state["failures"].append(f"array {state['taken'] + state['after_restart'] + 1}: {error}")
                zemauto.stop()
                return
            state["frame"] += RATE // 10
            if state["restarted"]:
                state["after_restart"] += 1
            else:
                state["taken"] += 1
        elif state["restarted"] and state["after_restart"] >= 20:
            zemauto.stop()

    with zemauto.advise(service, on_request):
        service.Start(port)
        url = service.HostURL
        port = int(url.rsplit(":", 1)[1])
        print(f"broadcast at {url}")
        decoded = tempfile.NamedTemporaryFile(suffix=".pcm")
        listener = subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-i", f"mmsh://127.0.0.1:{port}/",
                                     "-flush_packets", "1", "-f", "s16le", "-y", decoded.name],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def listener_seconds():
            return os.path.getsize(decoded.name) / (RATE * CHANNELS * 2)
        time.sleep(0.5)
        start = time.monotonic()
        # The 150 arrays reach the 10 s lead within seconds; the rest follows the clock.
        while state["taken"] < 150 and not state["failures"] and time.monotonic() - start < 30:
            zemauto.pump(0.2)
        sent_ms = info.Duration
        print(f"refused: {state['refused']}")
        print(f"then taken: {state['taken']} arrays of 100 ms (Samples {info.Samples}, Duration {sent_ms} ms)")
        # Let the clock reach what was sent, so that the listener has heard it all.
        while service.CurrentTime / 10000 < sent_ms + 1000 and time.monotonic() - start < 40:
            zemauto.pump(0.2)
        heard_before = listener_seconds()
        print(f"the listener has decoded {heard_before:.2f} s before Restart")
        try:
            service.Restart()
            state["restarted"] = True
            print(f"Restart: S_OK at writer clock {service.CurrentTime / 1e7:.1f} s")
        except zemauto.ComError as error:
            state["failures"].append(f"Restart: {error}")
        while state["restarted"] and state["after_restart"] < 20 and time.monotonic() - start < 50:
            zemauto.pump(0.2)
        print(f"after Restart: {state['after_restart']} arrays taken (Samples {info.Samples})")
        zemauto.pump(4.0)
    service.Stop()
    try:
        _, errors = listener.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        listener.kill()
        _, errors = listener.communicate()
    heard = listener_seconds()
    print(f"the listener has decoded {heard - heard_before:.2f} s after Restart")
    print(f"listener decoded {heard:.2f} s of audio; {len(errors.splitlines())} lines from ffmpeg (its muxer on the times starting over)")
    if state["refused"] is None or state["refused"].hresult != E_INVALIDARG:
        state["failures"].append(f"the 70 s array was not refused with E_INVALIDARG: {state['refused']}")
    if state["taken"] < 150:
        state["failures"].append(f"only {state['taken']} of 150 arrays taken")
    # 15 s before the restart, less the codec's start and end; and the audio after it.
    if heard_before < 14.5:
        state["failures"].append(f"before Restart the listener heard {heard_before:.2f} s of the 15 s sent")
    if heard - heard_before < 1.0:
        state["failures"].append(f"after Restart the listener heard {heard - heard_before:.2f} s of the 2 s sent")
    for failure in state["failures"]:
        print("FAIL:", failure)
    return 1 if state["failures"] else 0


if __name__ == "__main__":
    sys.exit(main(*(int(a) for a in sys.argv[1:2])))
