#!/usr/bin/env bash
# writing_test.sh JOBS_EXE BIN_DIR WORK_DIR PRX: writing files and editing tags under Wine with our
# media runtime (ZEM_RUNTIME=bundled), through the compiled host windows_jobs.exe, each checked
# here on the Linux side: an encode that ffmpeg decodes with every impulse at its frame, tags that
# mutagen wrote read back and tags written that mutagen reads, in a file with a non-ASCII name and
# one with two names; two processes appending to one tag at once, neither losing an append; a
# rewrite that cannot be made (its folder read-only) and an edit of a file another program holds
# leaving the file byte for byte as it was; and a rewrite killed midway put back by the next open.
# Runs in the Wine prefix of scripts/windows.sh (WINEPREFIX).
set -euo pipefail
jobs=$1 bin=$2 work=$3 prx=$4
python=/usr/bin/python3
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
win() { winepath -w "$1"; }
job() { ZEM_RUNTIME=bundled wine "$jobs" "$@" 2> >(tr -d '\r' >&2) | tr -d '\r'; }

wine regsvr32 /s "$(win "$bin/ZemAudioFileWMA3.dll")"
wine regsvr32 /s "$(win "$bin/ZemAudioCompress3.dll")"
cleanup() {
  [ -d "$work/locked" ] && { chattr -i "$work/locked" 2>/dev/null || chmod u+w "$work/locked"; }
  wine regsvr32 /s /u "$(win "$bin/ZemAudioCompress3.dll")" || true
  wine regsvr32 /s /u "$(win "$bin/ZemAudioFileWMA3.dll")" || true
}
trap cleanup EXIT

# impulses WMA FRAMES: ffmpeg's decode holds the FRAMES frames (and the rest of the last packet),
# and the loudest sample near each impulse that went in (one every 4410 frames) is at its frame.
impulses() {
  ffmpeg -v error -nostdin -i "$1" -f s16le -ac 2 - | "$python" -c '
import array, sys
frames = int(sys.argv[1])
left = array.array("h", sys.stdin.buffer.read())[0::2]
wrong = []
for at in range(0, frames, 4410):
    near = range(max(0, at - 2205), min(len(left), at + 2205))
    loudest = max(near, key=lambda i: abs(left[i])) if near else -1
    if loudest != at:
        wrong.append((at, loudest))
if len(left) < frames or wrong:
    sys.exit(f"{len(left)} frames decoded of {frames}; impulses off their frames: {wrong[:5]}")
print(f"{len(left)} frames of {frames} written, {len(range(0, frames, 4410))} impulses at their frames")
' "$2"
}

# tag FILE KEY: the first value of a tag as mutagen reads it.
tag() {
  "$python" -c '
import sys, mutagen.asf
values = mutagen.asf.ASF(sys.argv[1]).tags.get(sys.argv[2], [])
print(str(values[0]) if values else "")
' "$1" "$2"
}

# Encoding: into a plain name and into one of any script.
plain=$work/impulses.wma
unicode="$work/Nächte – 東京 ♪.wma"
for out in "$plain" "$unicode"; do
  if ! job encode "$(win "$out")" "$(win "$prx")" 88200 >/dev/null; then
    fail "encode into $(basename "$out")"
  elif checked=$(impulses "$out" 88200); then
    echo "encode $(basename "$out"): ffmpeg decodes $checked"
  else
    fail "encode $(basename "$out"): $checked"
  fi
done

# Reading tags that mutagen wrote.
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=997:sample_rate=44100:duration=1" -ac 2 -c:a wmav2 -b:a 64k \
  "$work/tagged.wma"
"$python" -c '
import sys, mutagen.asf
f = mutagen.asf.ASF(sys.argv[1])
f["Title"] = ["Grüße aus Köln"]
f["Author"] = ["Ødegaard"]
f["WM/AlbumTitle"] = ["日本語のアルバム"]
f["WM/Genre"] = ["Jazz"]
f["WM/Year"] = ["1987"]
f["WM/TrackNumber"] = [mutagen.asf.ASFDWordAttribute(7)]
f.save()
' "$work/tagged.wma"
got=$(job tags "$(win "$work/tagged.wma")" | grep -E '^(Title|Artist|Album|Genre|Year|Track)=' || true)
expected=$'Title=Grüße aus Köln\nArtist=Ødegaard\nAlbum=日本語のアルバム\nGenre=Jazz\nYear=1987\nTrack=7'
[ "$got" = "$expected" ] && echo "tags read: as mutagen wrote them" || fail "tags read: $(echo "$got" | tr '\n' '|')"

# Writing tags: a change that fits in the header's padding, and one that does not (the header
# grows), each read back by mutagen; in a non-ASCII name, and in a file with a second name (a
# hard link), which keeps both names and shows the new tags under both. (The tag object probes a
# file under its name in the ANSI code page, so its names are those that code page holds.)
long=$(printf 'L%.0s' $(seq 1 6000))
other="$work/Grüße – Été.wma"
cp "$unicode" "$other"
ln "$plain" "$work/second name.wma"
for f in "$other" "$plain"; do
  for value in "Été à Noël" "$long"; do
    if ! job tags "$(win "$f")" "Title=$value" "Artist=Ünal" "Track=12" >/dev/null; then
      fail "tags written into $(basename "$f")"
      continue
    fi
    title=$(tag "$f" Title) artist=$(tag "$f" Author) track=$(tag "$f" WM/TrackNumber)
    if [ "$title" = "$value" ] && [ "$artist" = "Ünal" ] && [ "$track" = 12 ]; then
      echo "tags written into $(basename "$f") (a title of ${#value} characters): mutagen reads them back"
    else
      fail "tags written into $(basename "$f"): mutagen reads a title of ${#title} characters, artist $artist, track $track"
    fi
  done
done
if [ "$(stat -c %i "$plain")" = "$(stat -c %i "$work/second name.wma")" ] &&
  [ "$(tag "$work/second name.wma" Title)" = "$long" ]; then
  echo "hard link: both names are still one file, and show the new tags"
else
  fail "hard link: the second name no longer shows the file's tags"
fi
checked=$(impulses "$plain" 88200) && echo "after the edits: $checked" || fail "after the edits: $checked"

# Two processes appending to the Comments of one file at once, each a read-modify-write under the
# hosts' edit lock: every append is there, once. The appends grow the header past its padding, so
# that rewrites and edits in place both happen while the other process waits.
shared=$work/shared.wma
cp "$work/tagged.wma" "$shared"
token_a=a$(printf 'x%.0s' $(seq 1 150)) token_b=b$(printf 'y%.0s' $(seq 1 150))
job append "$(win "$shared")" "$token_a" 15 &
first=$!
job append "$(win "$shared")" "$token_b" 15 &
second=$!
wait "$first" || fail "the first appending process"
wait "$second" || fail "the second appending process"
if counted=$("$python" -c '
import sys, mutagen.asf
words = str(mutagen.asf.ASF(sys.argv[1]).tags["Description"][0]).split()
want = sorted(f"{t}{i}" for t in sys.argv[2:] for i in range(15))
if sorted(words) != want:
    sys.exit(f"{len(words)} appends found of {len(want)}")
print(f"all {len(want)} appends there, once each")
' "$shared" "$token_a" "$token_b"); then
  echo "two processes editing one file: $counted"
else
  fail "two processes editing one file: $counted"
fi

# A rewrite that cannot be made: nothing can be created in the folder (read-only; for root, whom
# no mode stops, immutable), so no journal can be put beside the file; the edit fails and the file
# is byte for byte as it was. With the folder writable again the same edit succeeds.
locked=$work/locked
mkdir "$locked"
cp "$work/tagged.wma" "$locked/file.wma"
cp "$locked/file.wma" "$work/before.wma"
lock_folder() { if [ "$(id -u)" = 0 ]; then chattr +i "$1"; else chmod a-w "$1"; fi; }
unlock_folder() { if [ "$(id -u)" = 0 ]; then chattr -i "$1"; else chmod u+w "$1"; fi; }
if ! lock_folder "$locked" 2>/dev/null || touch "$locked/probe" 2>/dev/null; then
  rm -f "$locked/probe"
  echo "skipped: a rewrite that cannot be made (no way here to make a folder refuse new files)"
else
  if job tags "$(win "$locked/file.wma")" "Comments=$long" >/dev/null 2>"$work/locked.err"; then
    fail "a rewrite in a read-only folder succeeded"
  elif cmp -s "$locked/file.wma" "$work/before.wma" && [ "$(ls -A "$locked")" = file.wma ]; then
    echo "a rewrite in a read-only folder: refused ($(grep -o 'SetAudioInformation failed: 0x[0-9A-F]*' "$work/locked.err")), the file byte-identical, nothing left beside it"
  else
    fail "a rewrite in a read-only folder changed the file or left $(ls -A "$locked" | tr '\n' ' ')"
  fi
  # An encode there fails as well and leaves nothing.
  if job encode "$(win "$locked/new.wma")" "$(win "$prx")" 4410 >/dev/null 2>&1; then
    fail "an encode into a read-only folder succeeded"
  elif [ "$(ls -A "$locked")" = file.wma ]; then
    echo "an encode into a read-only folder: refused, nothing left"
  else
    fail "an encode into a read-only folder left $(ls -A "$locked" | tr '\n' ' ')"
  fi
fi
unlock_folder "$locked" 2>/dev/null || true
if job tags "$(win "$locked/file.wma")" "Comments=$long" >/dev/null && [ "$(tag "$locked/file.wma" Description)" = "$long" ] &&
  [ "$(ls -A "$locked")" = file.wma ]; then
  echo "the same rewrite in the folder made writable: mutagen reads it, and no journal is left"
else
  fail "the same rewrite in the folder made writable (left: $(ls -A "$locked" | tr '\n' ' '))"
fi

# A program that holds the file open sharing only reading (as a player may): there are no leases
# here, and the edit waits for its bounded time, then fails, the file as it was; once the program
# lets go, the edit succeeds.
held=$work/held.wma
cp "$work/tagged.wma" "$held"
cp "$held" "$work/held-before.wma"
ZEM_RUNTIME=bundled wine "$jobs" hold "$(win "$held")" "$(win "$work/release")" >"$work/hold.out" &
holder=$!
for _ in $(seq 1 100); do
  grep -qs holding "$work/hold.out" && break
  sleep 0.1
done
if ! grep -qs holding "$work/hold.out"; then
  fail "the holding process did not take the file"
elif job tags "$(win "$held")" "Title=while held" >/dev/null 2>"$work/held.err"; then
  fail "an edit of a file another program holds without sharing writes succeeded"
elif cmp -s "$held" "$work/held-before.wma"; then
  echo "an edit of a file held without shared writing: refused ($(grep -o 'SetAudioInformation failed: 0x[0-9A-F]*' "$work/held.err")), the file byte-identical"
else
  fail "an edit of a file held without shared writing changed it"
fi
touch "$work/release"
wait "$holder" || fail "the holding process"
if job tags "$(win "$held")" "Title=after" >/dev/null && [ "$(tag "$held" Title)" = after ]; then
  echo "the same edit once the file is let go: mutagen reads it"
else
  fail "the same edit once the file is let go"
fi

# A rewrite killed midway: the host is killed once the file is marked as being rewritten (its old
# content copied into the journal beside it, the new content going in). The next open puts the
# file back byte for byte from the journal (or, should the kill have come after the rewrite was
# complete, finds the new tags), and no journal is left once it has been opened.
big=$work/big.wma
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=997:sample_rate=44100:duration=240" -ac 2 -c:a pcm_s16le \
  -f asf "$big"
cp "$big" "$work/big-before.wma"
ZEM_RUNTIME=bundled wine "$jobs" tags "$(win "$big")" "Comments=$long" >/dev/null 2>&1 &
editor=$!
disown "$editor"  # its end by the kill is no news; wineserver -w waits for it
if "$python" - "$work" "$editor" <<'PY'; then
import os, signal, sys, time
folder, pid = sys.argv[1], int(sys.argv[2])
marker = bytes.fromhex("7A454D21524557524954452D4A524E4C")
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    with open(os.path.join(folder, "big.wma"), "rb") as f:
        if f.read(16) == marker:
            os.kill(pid, signal.SIGKILL)
            sys.exit(0)
    time.sleep(0.0005)
sys.exit(1)
PY
  wineserver -w 2>/dev/null || true
  left=$(ls -A "$work" | grep -c '^\.big\.wma\..*\.journal$' || true)
  job tags "$(win "$big")" >/dev/null || fail "opening the file after the killed rewrite"
  if cmp -s "$big" "$work/big-before.wma"; then
    outcome="put it back byte for byte"
  elif [ "$(tag "$big" Description)" = "$long" ]; then
    outcome="found the rewrite complete"
  else
    outcome=""
  fi
  if [ -n "$outcome" ] && ! ls -A "$work" | grep -q '^\.big\.wma\.'; then
    echo "a rewrite killed while the file was marked ($left journal left beside it): the next open $outcome, no journal left"
  else
    fail "a rewrite killed midway: the file is neither the old one nor the new ($(ls -A "$work" | grep '^\.big' | tr '\n' ' '))"
  fi
else
  wineserver -w 2>/dev/null || true
  fail "a rewrite to kill: the file was never marked as being rewritten"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all writing jobs as expected"
