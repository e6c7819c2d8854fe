#!/usr/bin/env python3
"""Real players on the live stream, on loopback: VLC (as a user other than root) and mplayer play
zemwma broadcast over mmsh:// and over http://, each for a few seconds, into a WAV file; each file
must hold the seconds played of the two-tone signal, not silence.

    players_test.py --zemwma build/bin/zemwma

Exits 77 (skipped) when neither cvlc nor mplayer is installed; a missing one is reported and left out.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import wave

SKIP = 77
SECONDS = 4


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def as_other_user(command):
    if os.geteuid() != 0:
        return command
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + command


def played(path):
    """Seconds in the WAV file and whether it is loud (the test signal is about -12 dB)."""
    try:
        with wave.open(path, "rb") as w:
            frames = w.readframes(w.getnframes())
            width, rate, channels = w.getsampwidth(), w.getframerate(), w.getnchannels()
    except (OSError, EOFError, wave.Error):
        return 0.0, False
    if not rate or not channels:
        return 0.0, False
    seconds = len(frames) / (width * channels * rate)
    loud = sum(1 for i in range(0, len(frames) - 1, width * 97)
               if abs(int.from_bytes(frames[i:i + 2], "little", signed=True)) > 1000) if width == 2 else 0
    return seconds, loud > 10


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zemwma", required=True)
    args = parser.parse_args()
    players = [p for p in ("cvlc", "mplayer") if shutil.which(p)]
    if not players:
        print("SKIP: neither cvlc nor mplayer is installed (scripts/setup.sh installs them)")
        return SKIP
    for missing in {"cvlc", "mplayer"} - set(players):
        print(f"note: {missing} is not installed, left out")
    port = free_port()
    origin = subprocess.Popen([args.zemwma, "broadcast", "--bind", "127.0.0.1", "--port", str(port), "--duration", "90"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o777)  # VLC may write there as another user
        try:
            if not origin.stdout.readline().startswith("mmsh://"):
                print("FAIL: the broadcast did not start:", origin.stderr.read())
                return 1
            runs = []
            for scheme in ("mmsh", "http"):
                url = f"{scheme}://127.0.0.1:{port}/"
                if "cvlc" in players:
                    out = os.path.join(folder, f"vlc-{scheme}.wav")
                    command = as_other_user(["cvlc", "-I", "dummy", "--no-stats", url, "--sout",
                                             "#transcode{acodec=s16l}:std{access=file,mux=wav,dst=%s}" % out,
                                             "--run-time", str(SECONDS), "--play-and-exit"])
                    runs.append((f"VLC {url}", out, subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                                    env=dict(os.environ, HOME="/tmp"))))
                if "mplayer" in players:
                    out = os.path.join(folder, f"mplayer-{scheme}.wav")
                    command = ["mplayer", "-really-quiet", "-nolirc", "-vo", "null", "-af", "format=s16le",
                               "-ao", f"pcm:file={out}", url]
                    runs.append((f"mplayer {url}", out, subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)))
            for name, out, process in runs:
                try:
                    process.wait(SECONDS + 15 if name.startswith("VLC") else SECONDS + 2)
                except subprocess.TimeoutExpired:
                    # mplayer plays a live stream until stopped: an interrupt lets it finish the file.
                    process.send_signal(signal.SIGINT)
                    try:
                        process.wait(10)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.wait()
                seconds, loud = played(out)
                print(f"{name}: {seconds:.2f} s written, {'the test signal' if loud else 'silence or nothing'}")
                if seconds < SECONDS - 1 or not loud:
                    failures.append(name)
        finally:
            origin.send_signal(signal.SIGINT)
            try:
                origin.wait(10)
            except subprocess.TimeoutExpired:
                origin.kill()
    for name in failures:
        print("FAIL:", name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
