#!/usr/bin/env python3
"""The include graph between the rooms of the tree, and the check that no arrow runs upwards.

Every C/C++ source and header of a room is read; each `#include "..."` is resolved to the file it
names (beside the includer, else under one of the rooms' include folders) and so to the room that
holds it. A room may include its own files and those of the rooms below it in ROOMS; an arrow
from a room to one above it is a fault, and so is an arrow between two rooms of one level (they
are meant to be apart).

    python3 scripts/include_graph.py          # the check: lists every upward arrow, exit 1 if any
    python3 scripts/include_graph.py --graph  # also every arrow with its count of includes
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The rooms, bottom up: one level a line, rooms of a level side by side. README.md lists the same.
ROOMS = [
    ["platform/base"],
    ["platform/ole"],
    ["platform/windows"],
    ["platform/atl"],
    ["platform/wmf/asf", "platform/wmf/codec", "platform/wmf/profile", "platform/wmf/net"],
    ["platform/wmf"],
    ["platform/compress/convert"],
    ["platform/compress"],
    ["server/ZemAudioFileWMA3.idl"],
    ["runtime"],
    ["common"],
    ["file", "editor", "broadcast"],
    ["server"],
    ["tools/hostkit"],
    ["tools/zemwma"],
]

# Headers made at build time, and the room whose source they are made from. The component's
# interface definitions are a room of their own inside server/: every class is built on them,
# while the rest of server/ (the module's entry) sits on top of the classes.
GENERATED = {
    "ZemAudioFileWMA3.h": "server/ZemAudioFileWMA3.idl",
    "ZemAudioCompress3.h": "platform/compress",
}

SOURCE_ENDINGS = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def level_of():
    return {room: level for level, rooms in enumerate(ROOMS) for room in rooms}


def room_of(path, levels):
    """The innermost room holding a path relative to ROOT, or None."""
    best = None
    for room in levels:
        if path == room or path.startswith(room + "/"):
            if best is None or len(room) > len(best):
                best = room
    return best


def sources(levels):
    for room in levels:
        top = os.path.join(ROOT, room)
        for folder, dirs, files in os.walk(top):
            dirs[:] = sorted(d for d in dirs if room_of(os.path.relpath(os.path.join(folder, d), ROOT), levels) == room)
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(folder, name), ROOT)


def include_roots(levels):
    """Folders an include may be relative to: every include/ and src/ folder, and each room's own."""
    roots = []
    for room in levels:
        roots.append(room)
        for folder, dirs, _ in os.walk(os.path.join(ROOT, room)):
            for d in dirs:
                if d in ("include", "src"):
                    roots.append(os.path.relpath(os.path.join(folder, d), ROOT))
    return roots


def resolve(includer, name, roots, levels):
    """The rooms an include may name (two where the Linux and Windows stand-ins both have it)."""
    if name in GENERATED:
        return {GENERATED[name]}
    beside = os.path.normpath(os.path.join(os.path.dirname(includer), name))
    if os.path.isfile(os.path.join(ROOT, beside)):
        return {room_of(beside, levels)}
    found = set()
    for root in roots:
        candidate = os.path.normpath(os.path.join(root, name))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            found.add(room_of(candidate, levels))
    # A room's own header comes first on its include path.
    own = room_of(includer, levels)
    return {own} if own in found else found


def main():
    levels = level_of()
    roots = include_roots(levels)
    arrows = {}
    unresolved = []
    for path in sources(levels):
        src = room_of(path, levels)
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            targets = resolve(path, name, roots, levels)
            if not targets:
                unresolved.append(f"{path}: \"{name}\"")
            for dst in targets:
                if dst != src:
                    arrows.setdefault((src, dst), []).append(f"{path}: \"{name}\"")
    upward = {k: v for k, v in arrows.items() if levels[k[0]] <= levels[k[1]]}
    if "--graph" in sys.argv:
        for (src, dst), where in sorted(arrows.items(), key=lambda kv: (levels[kv[0][0]], kv[0])):
            print(f"{src} -> {dst}: {len(where)}")
    for (src, dst), where in sorted(upward.items()):
        kind = "beside" if levels[src] == levels[dst] else "up"
        print(f"arrow {kind}: {src} (level {levels[src]}) -> {dst} (level {levels[dst]})")
        for w in where:
            print(f"    {w}")
    for u in unresolved:
        print(f"unresolved include (not in any room, not made at build time): {u}")
    total = sum(len(v) for v in arrows.values())
    print(f"{len(levels)} rooms, {len(arrows)} arrows between rooms ({total} includes), "
          f"{len(upward)} running upwards or sideways, {len(unresolved)} unresolved")
    return 1 if upward or unresolved else 0


if __name__ == "__main__":
    sys.exit(main())
