#!/usr/bin/env python3
"""The kill table: `zemwma tags F --set Comments=<20 000 characters>` killed with SIGKILL at
points spread over a rewrite of a large file without padding, with one name and with a
second hard link.

After each kill the file is classified before anyone opens it (old: byte for byte the
original; marked: an interrupted rewrite; new: anything else that is an ASF file), then
the next operation (`zemwma tags F`, a read) opens it, and the table counts the files that
are old, new, or rolled back by that open, the files whose data (everything after the
header) differs from the original's — a file that would decode short —, the files the
next open refused, and the temporaries or journals left beside the file after that read
and after one more edit.

Usage: kill_table.py ZEMWMA WORK_DIR [--kills N] [--seconds S] [--decode]
--decode also decodes every file afterwards and compares the frame count.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

MARKER = bytes([0x7A, 0x45, 0x4D, 0x21, 0x52, 0x45, 0x57, 0x52, 0x49, 0x54, 0x45, 0x2D, 0x4A, 0x52, 0x4E, 0x4C])
ASF_HEADER = bytes.fromhex("3026b2758e66cf11a6d900aa0062ce6c")
COMMENT = "C" * 20000


def header_size(path):
    with open(path, "rb") as f:
        start = f.read(24)
    if start[:16] != ASF_HEADER:
        return None
    return int.from_bytes(start[16:24], "little")


def data_equal(a, b):
    ha, hb = header_size(a), header_size(b)
    if ha is None or hb is None:
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        fa.seek(ha)
        fb.seek(hb)
        while True:
            x, y = fa.read(1 << 22), fb.read(1 << 22)
            if x != y:
                return False
            if not x:
                return True


def files_equal(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 22), fb.read(1 << 22)
            if x != y:
                return False
            if not x:
                return True


def leftovers(work, name):
    return [n for n in os.listdir(work) if n.startswith("." + name + ".")]


def decoded_bytes(zemwma, path):
    p = subprocess.run([zemwma, "decode", path, "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return len(p.stdout) if p.returncode == 0 else -1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zemwma")
    parser.add_argument("work")
    parser.add_argument("--kills", type=int, default=20)
    parser.add_argument("--seconds", type=int, default=2900)
    parser.add_argument("--decode", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    source = os.path.join(args.work, "unpadded.wma")
    if not os.path.exists(source):
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        f"anoisesrc=d={args.seconds}:c=pink:r=44100:a=0.3", "-ac", "2", "-c:a", "wmav2",
                        "-b:a", "320k", source + ".tmp.wma"], check=True)
        os.rename(source + ".tmp.wma", source)
    full = decoded_bytes(args.zemwma, source) if args.decode else None
    target = os.path.join(args.work, "t.wma")
    link = os.path.join(args.work, "link.wma")
    edit = [args.zemwma, "tags", target, "--set", "Comments=" + COMMENT]
    print(f"file: {os.path.getsize(source) / 1e6:.1f} MB without padding; load {os.getloadavg()[0]:.2f}")

    for linked in (False, True):
        for stale in leftovers(args.work, "t.wma"):
            os.remove(os.path.join(args.work, stale))
        # How long one rewrite takes, to spread the kills over it.
        spans = []
        for _ in range(3):
            shutil.copyfile(source, target)
            if linked:
                os.link(target, link)
            os.sync()
            start = time.monotonic()
            subprocess.run(edit, check=True, stdout=subprocess.DEVNULL)
            spans.append(time.monotonic() - start)
            if linked:
                os.remove(link)
        span = sorted(spans)[1]
        counts = dict(killed=0, finished=0, old=0, new=0, rolled_back=0, refused=0, data_differs=0,
                      decodes_short=0, left_after_read=0, left_after_edit=0, names_differ=0)
        for i in range(args.kills):
            shutil.copyfile(source, target)
            if linked:
                os.link(target, link)
            os.sync()
            delay = span * (i + 0.5) / args.kills  # from the start of the process to its end
            child = subprocess.Popen(edit, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            if child.poll() is None:
                child.send_signal(signal.SIGKILL)
                counts["killed"] += 1
            else:
                counts["finished"] += 1
            child.wait()
            with open(target, "rb") as f:
                first = f.read(16)
            if first == MARKER:
                state = "marked"
            elif files_equal(target, source):
                state = "old"
            else:
                state = "new"
            read = subprocess.run([args.zemwma, "tags", target, "--json"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
            if read.returncode != 0:
                counts["refused"] += 1
            elif state == "marked":
                counts["rolled_back"] += 1
            else:
                counts[state] += 1
            if state == "marked" and read.returncode == 0 and not files_equal(target, source):
                counts["refused"] += 1  # rolled back to something else than the old file
            if not data_equal(target, source):
                counts["data_differs"] += 1
            if linked and not files_equal(target, link):
                counts["names_differ"] += 1
            if args.decode and decoded_bytes(args.zemwma, target) != full:
                counts["decodes_short"] += 1
            counts["left_after_read"] += len(leftovers(args.work, "t.wma"))
            subprocess.run([args.zemwma, "tags", target, "--set", "Title=after"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            counts["left_after_edit"] += len(leftovers(args.work, "t.wma"))
            if linked:
                os.remove(link)
        os.remove(target)
        label = "hard-linked" if linked else "one name"
        print(f"{label:12} rewrite {span:.3f} s; kills {counts['killed']}/{args.kills} (finished first "
              f"{counts['finished']}): old {counts['old']}, new {counts['new']}, rolled back by the next open "
              f"{counts['rolled_back']}, refused {counts['refused']}; data differs {counts['data_differs']}"
              + (f", decodes short {counts['decodes_short']}" if args.decode else "")
              + (f", names differ {counts['names_differ']}" if linked else "")
              + f"; left beside after the read {counts['left_after_read']}, after an edit {counts['left_after_edit']}")


if __name__ == "__main__":
    main()
