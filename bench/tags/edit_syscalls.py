#!/usr/bin/env python3
"""How often one command opens, stats and locks the file it works on, from strace.

Usage: edit_syscalls.py FILE -- COMMAND...   (FILE as it appears in COMMAND)
Counts, for FILE (by its name, its full path, and every descriptor opened on it or
duplicated from one): opens, stats (by name and by descriptor) and locks (fcntl
record locks and leases, flock), and prints one line per kind with the calls seen.
"""
import os
import re
import subprocess
import sys
import tempfile


def main():
    if "--" not in sys.argv:
        sys.exit(__doc__)
    split = sys.argv.index("--")
    target = sys.argv[1]
    command = sys.argv[split + 1:]
    names = {target, os.path.abspath(target), os.path.realpath(target)}
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=%file,%desc", "-o", log.name] + command,
                       stdout=subprocess.DEVNULL, check=False)
        lines = log.read().splitlines()

    fds = {}  # pid-less: descriptors are per process, and one process is traced here
    counts = {"opens": 0, "stats": 0, "locks": 0}
    seen = {"opens": {}, "stats": {}, "locks": {}}

    def count(kind, call):
        counts[kind] += 1
        seen[kind][call] = seen[kind].get(call, 0) + 1

    for line in lines:
        m = re.match(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+|0x[0-9a-f]+)", line)
        if not m:
            continue
        call, args, result = m.group(1), m.group(2), m.group(3)
        quoted = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
        by_name = any(q in names for q in quoted)
        first = args.split(",")[0].strip()
        by_fd = first.isdigit() and int(first) in fds
        if call in ("open", "openat", "openat2", "creat") and by_name:
            count("opens", call)
            if result.isdigit() or (result.startswith("-") is False and not result.startswith("0x")):
                fds[int(result)] = True
        elif call in ("stat", "lstat", "newfstatat", "statx", "fstatat64", "access", "faccessat", "faccessat2",
                      "readlink", "readlinkat") and (by_name or (by_fd and '""' in args)):
            count("stats", call)
        elif call in ("fstat",) and by_fd:
            count("stats", call)
        elif call == "fcntl" and by_fd:
            if re.search(r"F_(OFD_)?SETLKW?|F_SETLEASE|F_GETLK|F_OFD_GETLK", args):
                count("locks", call + " " + re.search(r"F_\w+", args).group(0))
            elif re.search(r"F_DUPFD", args) and result.isdigit():
                fds[int(result)] = True
        elif call == "flock" and by_fd:
            count("locks", call)
        elif call in ("dup", "dup2", "dup3") and by_fd and result.isdigit():
            fds[int(result)] = True
        elif call == "close" and by_fd:
            fds.pop(int(first), None)

    for kind in ("opens", "stats", "locks"):
        detail = ", ".join(f"{call} {n}" for call, n in sorted(seen[kind].items()))
        print(f"{kind:6} {counts[kind]:3}   ({detail})")


if __name__ == "__main__":
    main()
