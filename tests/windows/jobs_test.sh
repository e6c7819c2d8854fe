#!/usr/bin/env bash
# jobs_test.sh JOBS_EXE BIN_DIR WORK_DIR SAMPLES_DIR: the component's jobs under Wine with our media
# runtime (ZEM_RUNTIME=bundled), through the compiled host windows_jobs.exe, each checked here on
# the Linux side: decoding gives the bytes ffmpeg's decode of the same file gives (files made by
# ffmpeg, and the shared samples when they are there), seeks land on the frame asked for, and with
# Wine's own runtime each class is created or refused without ending the host; and a broadcast
# that an ffmpeg listener here decodes.
# Runs in the Wine prefix of scripts/windows.sh (WINEPREFIX).
#
# The Windows builds of the WMA 1/2 decoders give, now and then, a sample one step off what ffmpeg
# gives on Linux (1 in 54 272 of a WMA 1 file, 1 in 220 000 of a WMA 2 one; both bitnesses): their
# tables come from the system's libm (msvcrt's cos and pow), whose last bits differ from glibc's
# at places. A decode that differs only so (at most 1 in 10 000 samples, by one step each) is shown
# with its count and passes; any other difference fails. The lossless and the shared samples
# match byte for byte.
set -euo pipefail
jobs=$1 bin=$2 work=$3 samples=$4
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
win() { winepath -w "$1"; }
# one_step_apart A B BITS: whether the two PCM files differ only in few samples by one step each;
# prints how many.
one_step_apart() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
a, b, bits = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), int(sys.argv[3])
width = bits // 8
if len(a) != len(b) or len(a) % width:
    sys.exit(1)
value = lambda d, i: int.from_bytes(d[i:i + width], "little", signed=True)
off = [i for i in range(0, len(a), width) if a[i:i + width] != b[i:i + width]]
if any(abs(value(a, i) - value(b, i)) > 1 for i in off) or len(off) * 10000 > len(a) // width:
    sys.exit(1)
print(f"{len(off)} of {len(a) // width} samples one step off")
PY
}

wine regsvr32 /s "$(win "$bin/ZemAudioFileWMA3.dll")"
wine regsvr32 /s "$(win "$bin/ZemAudioCompress3.dll")"
unregister() {
  wine regsvr32 /s /u "$(win "$bin/ZemAudioCompress3.dll")" || true
  wine regsvr32 /s /u "$(win "$bin/ZemAudioFileWMA3.dll")" || true
}
trap unregister EXIT

# Files made here: a tone over noise, so that every frame differs from its neighbours.
made=()
for kind in wmav1:22050:1 wmav2:44100:2 wmav2:48000:2; do
  IFS=: read -r codec rate channels <<<"$kind"
  f=$work/$codec-$rate-${channels}ch.wma
  ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=997:sample_rate=$rate:duration=2.5" \
    -f lavfi -i "anoisesrc=a=0.05:r=$rate:d=2.5:seed=28" -filter_complex amix=inputs=2 -ac "$channels" \
    -c:a "$codec" -b:a 64k "$f"
  made+=("$f")
done
# The shared samples that ffmpeg decodes whole (beets-*.wma it refuses; of tinytag-lossless.wma it
# gives frames the file's packets do not hold, and the Linux build does not either).
shared=()
for name in audio-scan-wma92-lossless.wma music-metadata-asf.wma mutagen-silence-1.wma mutagen-silence-2.wma \
  taglib-lossless.wma; do
  [ -f "$samples/$name" ] && shared+=("$samples/$name")
done
[ ${#shared[@]} -gt 0 ] || echo "skipped: the shared samples (none at $samples)"

# decode FILE OUT [SAMPLE]: the job's "rate channels bits samples" line.
decode() {
  local args=(decode "$(win "$1")" "$(win "$2")")
  [ $# -eq 3 ] && args+=("$3")
  ZEM_RUNTIME=bundled wine "$jobs" "${args[@]}" | tr -d '\r'
}

for f in "${made[@]}" "${shared[@]}"; do
  name=$(basename "$f")
  if ! read -r rate channels bits _ < <(decode "$f" "$work/$name.pcm"); then
    fail "decode of $name"
    continue
  fi
  ffmpeg -v fatal -nostdin -i "$f" -map 0:a:0 -f "s${bits}le" - >"$work/$name.ref"
  if cmp -s "$work/$name.pcm" "$work/$name.ref"; then
    echo "decode $name: $(stat -c %s "$work/$name.pcm") bytes, ${rate} Hz ${channels} ch ${bits} bit, as ffmpeg's"
  elif steps=$(one_step_apart "$work/$name.pcm" "$work/$name.ref" "$bits"); then
    echo "decode $name: ${rate} Hz ${channels} ch ${bits} bit, as ffmpeg's but $steps"
  else
    fail "decode of $name differs from ffmpeg's ($(cmp "$work/$name.pcm" "$work/$name.ref" 2>&1 | head -n 1))"
  fi
done

# Seeks to a frame: the decode from there is the whole decode's tail from that frame on.
for f in "${made[@]}"; do
  name=$(basename "$f")
  for at in 1 12345 40000; do
    read -r rate channels bits _ < <(decode "$f" "$work/$name.seek" "$at")
    if tail -c +$((at * channels * bits / 8 + 1)) "$work/$name.pcm" | cmp -s - "$work/$name.seek"; then
      echo "seek $name to frame $at: the tail from there"
    else
      fail "seek of $name to frame $at"
    fi
  done
done

# The broadcast: the job serves a 997 Hz tone on a free loopback port, answering the service's
# requests on its own thread while it dispatches; ffmpeg here listens and decodes four seconds of it.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ZEM_RUNTIME=bundled timeout 60 wine "$jobs" broadcast "$port" "$(win "$(dirname "$0")/tone.prx")" 12 \
  >"$work/broadcast.out" 2>&1 &
served=$!
for _ in $(seq 1 100); do
  grep -q serving "$work/broadcast.out" && break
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
  echo "broadcast: ffmpeg heard $heard"
else
  fail "broadcast: ffmpeg did not hear the tone ($(tr -d '\r' <"$work/broadcast.out" | tail -n 3 | tr '\n' ' '))"
fi
wait "$served" || fail "broadcast job: $(tr -d '\r' <"$work/broadcast.out" | tail -n 3 | tr '\n' ' ')"
echo "broadcast job: $(tr -d '\r' <"$work/broadcast.out" | grep events)"

# Creation of each class: with our runtime all four; with Wine's the file object, while the
# information object gets the editor factory's E_NOTIMPL and the broadcast service its code
# 0x80040502 (Wine's network sink factory is not called), and the host goes on to the end.
expect_bundled=$'AudioInfo 0x00000000\nAudioFileWMA3 0x00000000\nAudioFileWMAInformation3 0x00000000\nAudioBroadcastServiceWMA3 0x00000000'
expect_wine=$'AudioInfo 0x00000000\nAudioFileWMA3 0x00000000\nAudioFileWMAInformation3 0x80004001\nAudioBroadcastServiceWMA3 0x80040502'
got=$(ZEM_RUNTIME=bundled wine "$jobs" create | tr -d '\r')
[ "$got" = "$expect_bundled" ] && echo "creation with our runtime: as expected" || fail "creation with our runtime: $got"
got=$(env -u ZEM_RUNTIME wine "$jobs" create 2>/dev/null | tr -d '\r')
[ "$got" = "$expect_wine" ] && echo "creation with Wine's runtime: as expected, the host ran to its end" ||
  fail "creation with Wine's runtime: $got"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all jobs as expected"
