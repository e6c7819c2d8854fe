#!/usr/bin/env bash
# zemwma_test.sh BIN_DIR WORK_DIR SAMPLES_DIR: zemwma.exe under Wine with our media runtime
# (ZEM_RUNTIME=bundled), each job checked here on the Linux side: info against ffprobe, decode
# against ffmpeg's decode of the same file (raw onto standard output, and into a WAV file with a
# non-ASCII name that ffmpeg reads back), a seek, the errors of bad input, a broadcast of a WAV file
# that an ffmpeg listener here decodes, an encode that ffmpeg decodes, and tags that mutagen reads
# back, also after two runs changed one file at the same moment. zemwma.exe registers the modules beside it itself;
# they are unregistered at the end. Runs in the Wine prefix of scripts/windows.sh (WINEPREFIX).
#
# The decoders' rare one-step differences from the Linux build (see jobs_test.sh) pass with their
# count; any other difference fails.
set -euo pipefail
bin=$1 work=$2 samples=$3
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
win() { winepath -w "$1"; }
zemwma() { ZEM_RUNTIME=bundled wine "$bin/zemwma.exe" "$@"; }
trap 'wine "$bin/zemwma.exe" unregister >/dev/null 2>&1 || true' EXIT

# one_step_apart A B: whether two s16le files differ only in few samples by one step each.
one_step_apart() {
  python3 - "$1" "$2" <<'PY'
import array, sys
a, b = array.array("h", open(sys.argv[1], "rb").read()), array.array("h", open(sys.argv[2], "rb").read())
off = [i for i in range(len(a)) if a[i] != b[i]] if len(a) == len(b) else None
if off is None or any(abs(a[i] - b[i]) > 1 for i in off) or len(off) * 10000 > len(a):
    sys.exit(1)
print(f"{len(off)} of {len(a)} samples one step off")
PY
}

# Files made here: a tone over noise, so that every frame differs from its neighbours.
made=()
for kind in wmav1:22050:1 wmav2:44100:2; do
  IFS=: read -r codec rate channels <<<"$kind"
  f=$work/$codec-$rate-${channels}ch.wma
  ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=997:sample_rate=$rate:duration=2.5" \
    -f lavfi -i "anoisesrc=a=0.05:r=$rate:d=2.5:seed=28" -filter_complex amix=inputs=2 -ac "$channels" \
    -c:a "$codec" -b:a 64k "$f"
  made+=("$f")
done
shared=()
for name in music-metadata-asf.wma mutagen-silence-1.wma; do
  [ -f "$samples/$name" ] && shared+=("$samples/$name")
done
[ ${#shared[@]} -gt 0 ] || echo "skipped: the shared samples (none at $samples)"

# info: the rate, the channels and the bit rate (in kbps) that ffprobe finds.
for f in "${made[@]}" "${shared[@]}"; do
  name=$(basename "$f")
  if ! zemwma info "$(win "$f")" | tr -d '\r' >"$work/$name.info"; then
    fail "info of $name"
    continue
  fi
  ours=$(awk '{ v[$1] = $2 } END { print v["SampleRate"], v["Channels"], v["Bitrate"] }' "$work/$name.info")
  IFS=, read -r rate channels bitrate < <(ffprobe -v error -select_streams a:0 \
    -show_entries stream=sample_rate,channels,bit_rate -of csv=p=0 "$f")
  theirs="$rate $channels $((bitrate / 1000))"
  [ "$ours" = "$theirs" ] && echo "info $name: $ours (Hz, channels, kbps) as ffprobe's" ||
    fail "info $name: $ours, ffprobe: $theirs"
done

# decode FILE -: raw PCM on standard output, as ffmpeg decodes the file.
for f in "${made[@]}" "${shared[@]}"; do
  name=$(basename "$f")
  if ! zemwma decode "$(win "$f")" - >"$work/$name.pcm"; then
    fail "decode of $name"
    continue
  fi
  ffmpeg -v fatal -nostdin -i "$f" -map 0:a:0 -f s16le - >"$work/$name.ref"
  if cmp -s "$work/$name.pcm" "$work/$name.ref"; then
    echo "decode $name -: $(stat -c %s "$work/$name.pcm") bytes, as ffmpeg's"
  elif steps=$(one_step_apart "$work/$name.pcm" "$work/$name.ref"); then
    echo "decode $name -: as ffmpeg's but $steps"
  else
    fail "decode of $name differs from ffmpeg's ($(cmp "$work/$name.pcm" "$work/$name.ref" 2>&1 | head -n 1))"
  fi
done

# A WAV file under a non-ASCII name, from a file with one: ffmpeg reads back what decode wrote raw.
stereo=${made[1]}
odd="$work/Größe – ünï.wma"
cp "$stereo" "$odd"
if zemwma decode "$(win "$odd")" "$(win "$work/wävé 1.wav")" &&
  ffmpeg -v fatal -nostdin -i "$work/wävé 1.wav" -f s16le - | cmp -s - "$work/$(basename "$stereo").pcm"; then
  echo "decode to wävé 1.wav: ffmpeg reads the PCM decode gave raw"
else
  fail "decode of a non-ASCII name into a WAV file"
fi

# A seek: the decode from a sample on is the whole decode's tail from there.
if zemwma decode --start-sample 40000 "$(win "$stereo")" - >"$work/seek.pcm" &&
  tail -c +$((40000 * 4 + 1)) "$work/$(basename "$stereo").pcm" | cmp -s - "$work/seek.pcm"; then
  echo "decode --start-sample 40000: the tail from there"
else
  fail "decode --start-sample 40000"
fi

# Bad input: a clear message and the exit status of its kind, nothing written.
expect_error() {  # expect_error STATUS TEXT ARGS...: the run ends with STATUS and says TEXT
  local want=$1 text=$2 status=0
  shift 2
  zemwma "$@" >/dev/null 2>"$work/error.txt" || status=$?
  local said
  said=$(tr -d '\r' <"$work/error.txt")
  if [ "$status" = "$want" ] && grep -qF -- "$text" <<<"$said"; then echo "$1 $(basename "${@: -1}"): $said"; else
    fail "$*: status $status, said: $said"
  fi
}
expect_error 1 "File not found" info "$(win "$work/missing.wma")"
expect_error 1 "not an ASF file" decode "$(win "$work/wävé 1.wav")" -
expect_error 2 "decode writes .wav files" decode "$(win "$stereo")" "$(win "$work/out.mp3")"
expect_error 2 "is the input" decode "$(win "$work/wävé 1.wav")" "$(win "$work/wävé 1.wav")"
[ ! -e "$work/out.mp3" ] || fail "decode into .mp3 left a file"

# broadcast of a WAV file with a non-ASCII name (libsndfile reads it, the converter converts it)
# on a free loopback port; ffmpeg here listens and decodes four seconds.
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=997:sample_rate=44100:duration=20" -ac 2 "$work/tône.wav"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ZEM_RUNTIME=bundled timeout 60 wine "$bin/zemwma.exe" broadcast "$(win "$work/tône.wav")" --port "$port" \
  --bind 127.0.0.1 --duration 12 >"$work/broadcast.out" 2>&1 &
served=$!
for _ in $(seq 1 100); do
  grep -qs "http://" "$work/broadcast.out" && break
  sleep 0.1
done
if timeout 30 ffmpeg -v error -nostdin -y -i "http://127.0.0.1:$port/" -t 4 -f s16le "$work/listen.pcm" &&
  heard=$(python3 - "$work/listen.pcm" <<'PY'
import array, sys
left = array.array("h", open(sys.argv[1], "rb").read())[0::2]
crossings = sum(1 for i in range(1, len(left)) if (left[i - 1] < 0) != (left[i] < 0))
hz = crossings / 2 / (len(left) / 44100) if left else 0
print(f"{len(left) / 44100:.2f} s at {hz:.1f} Hz")
sys.exit(0 if len(left) >= 3 * 44100 and 990 < hz < 1004 else 1)
PY
  ); then
  echo "broadcast tône.wav: ffmpeg heard $heard from http://127.0.0.1:$port/"
else
  fail "broadcast: ffmpeg did not hear the tone ($(tr -d '\r' <"$work/broadcast.out" | tail -n 3 | tr '\n' ' '))"
fi
wait "$served" || fail "broadcast run: $(tr -d '\r' <"$work/broadcast.out" | tail -n 3 | tr '\n' ' ')"

# A Python with mutagen (the system's, when the first on the path has none).
mutagen_python=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import mutagen.asf' 2>/dev/null; then mutagen_python=$candidate; break; fi
done

# encode of a WAV file with a non-ASCII name into a WMA file with one: ffmpeg here decodes what was
# written, the tone at its frequency and the whole length.
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=997:sample_rate=44100:duration=3" -ac 2 "$work/sïne.wav"
heard=
if zemwma encode "$(win "$work/sïne.wav")" "$(win "$work/énc 1.wma")" >"$work/encode.out" 2>&1 &&
  ffmpeg -v error -nostdin -i "$work/énc 1.wma" -f s16le "$work/encoded.pcm" &&
  heard=$(python3 - "$work/encoded.pcm" <<'PY'
import array, sys
left = array.array("h", open(sys.argv[1], "rb").read())[0::2]
middle = left[len(left) // 4: 3 * len(left) // 4]
crossings = sum(1 for i in range(1, len(middle)) if (middle[i - 1] < 0) != (middle[i] < 0))
hz = crossings / 2 / (len(middle) / 44100) if middle else 0
print(f"{len(left) / 44100:.2f} s at {hz:.1f} Hz")
sys.exit(0 if abs(len(left) / 44100 - 3) < 0.1 and 990 < hz < 1004 else 1)
PY
  ); then
  echo "encode sïne.wav: ffmpeg decodes énc 1.wma, $heard"
else
  fail "encode: $(tr -d '\r' <"$work/encode.out" | tail -n 2 | tr '\n' ' ') ${heard:-}"
fi

# tags: written through zemwma.exe, read back here by mutagen; and two runs changing one file at
# the same moment, each a field of its own, lose neither change.
# A name the system's code page cannot spell (♪): the tag object gets the short name.
tagged="$work/tägs ♪.wma"
cp "$stereo" "$tagged"
chmod u+w "$tagged"
if [ -z "$mutagen_python" ]; then
  echo "skipped: the tag checks (no Python with mutagen)"
elif ! zemwma tags "$(win "$tagged")" --set "Title=Tïtle ☃" --set Artist=Ärtist --set Year=2027 \
  --add-marker "500:Märker" >"$work/tags.out" 2>&1; then
  fail "tags --set: $(tr -d '\r' <"$work/tags.out" | tail -n 2 | tr '\n' ' ')"
else
  got=$("$mutagen_python" - "$tagged" <<'PY'
import sys, mutagen.asf
tags = mutagen.asf.ASF(sys.argv[1]).tags
print("|".join(str(tags.get(name, [""])[0]) for name in ("Title", "Author", "WM/Year")))
PY
  )
  [ "$got" = "Tïtle ☃|Ärtist|2027" ] && echo "tags --set: mutagen reads $got" || fail "tags --set: mutagen reads $got"
  before=$failures
  for run in 1 2 3 4; do
    zemwma tags "$(win "$tagged")" --set "Album=Älbum $run" >"$work/race-a.out" 2>&1 &
    a=$!
    zemwma tags "$(win "$tagged")" --set "Composer=Cömposer $run" >"$work/race-b.out" 2>&1 &
    b=$!
    wait "$a" || fail "tags race $run (Album): $(tr -d '\r' <"$work/race-a.out" | tail -n 1)"
    wait "$b" || fail "tags race $run (Composer): $(tr -d '\r' <"$work/race-b.out" | tail -n 1)"
    got=$("$mutagen_python" - "$tagged" <<'PY'
import sys, mutagen.asf
tags = mutagen.asf.ASF(sys.argv[1]).tags
print("|".join(str(tags.get(name, [""])[0]) for name in ("WM/AlbumTitle", "WM/Composer", "Title")))
PY
    )
    [ "$got" = "Älbum $run|Cömposer $run|Tïtle ☃" ] || fail "two runs changing tags at once, round $run: mutagen reads $got"
  done
  [ "$failures" = "$before" ] && echo "tags: two runs at once, four rounds, kept both changes each time"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all zemwma.exe jobs as expected"
