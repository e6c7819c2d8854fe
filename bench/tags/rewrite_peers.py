#!/usr/bin/env python3
"""A tag write that must rewrite the file, against the peers, in one interleaved run.

A file that ffmpeg made has no header padding, so its first tag write cannot be made
in place: `zemwma tags F --set Title=...` writes the file anew, as mutagen's save and
`ffmpeg -c copy -metadata` do. Each round gives every program a fresh copy of the same
file; the wall time is that of the untraced runs, the bytes written are summed from one
traced run of each (write, pwrite and copy calls).

Usage: rewrite_peers.py ZEMWMA WORK_DIR [--rounds N] [--seconds S]
The file (about 200 MB at 320 kbps for the default 2900 s) is made in WORK_DIR once.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON = sys.executable


def make_file(path, seconds):
    if os.path.exists(path):
        return
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                    f"anoisesrc=d={seconds}:c=pink:r=44100:a=0.3", "-ac", "2", "-c:a", "wmav2",
                    "-b:a", "320k", path + ".tmp.wma"], check=True)
    os.rename(path + ".tmp.wma", path)


def python_with_mutagen():
    # Debian's mutagen is installed for the system's Python, which may not be the first on PATH.
    for python in (sys.executable, "/usr/bin/python3"):
        if subprocess.run([python, "-c", "import mutagen"], capture_output=True).returncode == 0:
            return python
    sys.exit("mutagen is not installed")


def commands(zemwma, work, copy):
    mutagen = ("import sys, mutagen.asf\n"
               "f = mutagen.asf.ASF(sys.argv[1])\n"
               "f['Title'] = sys.argv[2]\n"
               "f.save()\n")
    out = os.path.join(work, "ffmpeg-out.wma")
    return {
        "zemwma": ([zemwma, "tags", copy, "--set", "Title=rewritten"], None),
        "mutagen": ([PYTHON, "-c", mutagen, copy, "rewritten"], None),
        "ffmpeg": (["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", copy, "-map", "0", "-c", "copy",
                    "-metadata", "title=rewritten", out], out),
    }


def written_bytes(argv):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=write,pwrite64,pwritev,writev,copy_file_range,sendfile",
                        "-o", log.name] + argv, check=True, stdout=subprocess.DEVNULL)
        total = 0
        for line in log:
            m = re.search(r"=\s+(\d+)\s*$", line)
            if m and not re.search(r"write\((1|2),", line):
                total += int(m.group(1))
        return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zemwma")
    parser.add_argument("work")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=2900)
    args = parser.parse_args()
    global PYTHON
    PYTHON = python_with_mutagen()
    os.makedirs(args.work, exist_ok=True)
    source = os.path.join(args.work, "unpadded.wma")
    make_file(source, args.seconds)
    copy = os.path.join(args.work, "edited.wma")
    size = os.path.getsize(source)
    print(f"file: {size / 1e6:.1f} MB without padding; load before: {os.getloadavg()[0]:.2f}")

    walls = {name: [] for name in commands(args.zemwma, args.work, copy)}
    for _ in range(args.rounds):
        for name, (argv, out) in commands(args.zemwma, args.work, copy).items():
            shutil.copyfile(source, copy)
            os.sync()
            start = time.monotonic()
            subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
            walls[name].append(time.monotonic() - start)
            if out:
                os.remove(out)
    written = {}
    for name, (argv, out) in commands(args.zemwma, args.work, copy).items():
        shutil.copyfile(source, copy)
        written[name] = written_bytes(argv)
        if out:
            os.remove(out)
    leftovers = [n for n in os.listdir(args.work) if n.endswith(".partial")]
    os.remove(copy)

    base = statistics.median(walls["mutagen"])
    print(f"{'program':10} {'median wall s':>14} {'min':>7} {'max':>7} {'x mutagen':>10} {'MB written':>11}")
    for name, times in walls.items():
        med = statistics.median(times)
        print(f"{name:10} {med:14.3f} {min(times):7.3f} {max(times):7.3f} {med / base:10.2f} {written[name] / 1e6:11.1f}")
    print(f"load after: {os.getloadavg()[0]:.2f}; temporaries left: {len(leftovers)}")


if __name__ == "__main__":
    main()
