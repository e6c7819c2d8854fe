#!/usr/bin/env bash
# windows-package.sh DIR TRIPLE SUFFIX: the Windows package of the build in DIR,
# DIR/ZemAudioFileWMA3-<version>-SUFFIX.zip: the DLLs, zemwma.exe with its stock profiles,
# register.cmd and unregister.cmd, a short README for Windows and the licences of what they carry.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1 triple=$2 suffix=$3
version=$(sed -n 's/^project(ZemAudioFileWMA3 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=ZemAudioFileWMA3-$version-$suffix
stage=$dir/package/$name
rm -rf "$dir/package"
mkdir -p "$stage/licenses"
for file in ZemAudioFileWMA3.dll ZemAudioCompress3.dll zemwmvcore.dll zemcodec.dll zemwma.exe stock.prxs; do
  cp "$dir/bin/$file" "$stage/"
done
# The third-party libraries inside the DLLs and zemwma.exe (libsndfile).
cp -r "$dir/third-party/$triple/licenses/." "$stage/licenses/"
# The toolchain's runtime linked into every DLL: libstdc++ and libgcc (GCC runtime library
# exception) and the mingw-w64 runtime with its thread library.
for doc in gcc-mingw-w64-base mingw-w64-common; do
  [ -f "/usr/share/doc/$doc/copyright" ] && mkdir -p "$stage/licenses/$doc" && cp "/usr/share/doc/$doc/copyright" "$stage/licenses/$doc/"
done
cp packaging/copyright "$stage/licenses/ZemAudioFileWMA3.txt"

crlf() { sed 's/$/\r/'; }
crlf >"$stage/register.cmd" <<'CMD'
@echo off
rem Registers the converter and the component from this folder. Run it as administrator.
rem regsvr32 is a windowed program: start /wait hands its exit code to the script.
start "" /wait regsvr32 /s "%~dp0ZemAudioCompress3.dll"
if errorlevel 1 goto failed
start "" /wait regsvr32 /s "%~dp0ZemAudioFileWMA3.dll"
if errorlevel 1 goto failed
echo ZemAudioFileWMA3 is registered.
exit /b 0
:failed
echo Registration failed (run as administrator?).
exit /b 1
CMD
crlf >"$stage/unregister.cmd" <<'CMD'
@echo off
rem Removes the registration of the component and the converter in this folder. Run it as administrator.
start "" /wait regsvr32 /s /u "%~dp0ZemAudioFileWMA3.dll"
start "" /wait regsvr32 /s /u "%~dp0ZemAudioCompress3.dll"
echo ZemAudioFileWMA3 is unregistered.
exit /b 0
CMD
bits=32
[ "$suffix" = win64 ] && bits=64
crlf >"$stage/README.txt" <<TXT
ZemAudioFileWMA3 $version for $bits-bit Windows
============================================

COM automation objects for Windows Media Audio: decode and encode WMA files, read and edit their
tags, markers and scripts, serve a live WMA stream. For $bits-bit hosts ($( [ $bits = 64 ] && echo "64-bit Office, PowerShell, Python" || echo "32-bit Office, VBScript and JScript under SysWOW64, 32-bit Python")).

Files
  ZemAudioFileWMA3.dll   the component (AudioFileWMA3, AudioFileWMAInformation3,
                         AudioBroadcastServiceWMA3, AudioInfo), with its type library
  ZemAudioCompress3.dll  the audio converter the component uses, with its type library
  zemwmvcore.dll         a media runtime of its own, used where Windows has none
  zemcodec.dll           its codecs (libavcodec)
  zemwma.exe             the command line: info, decode, encode, tags, broadcast, profiles, ...
                         (zemwma.exe --help); it registers the DLLs beside it when it runs
  stock.prxs             the stock encoding profiles zemwma.exe offers
  register.cmd           registers both COM DLLs (run as administrator)
  unregister.cmd         removes their registration
  licenses\\             the licences of the libraries inside the DLLs and zemwma.exe

Install: keep the four DLLs together in one folder and run register.cmd there. 32- and 64-bit
packages can be registered side by side; unregistering one leaves the other working.

The media runtime: the component uses Windows' own wmvcore.dll. Where Windows has none (editions
and server installations without the media features), or when the environment variable
ZEM_RUNTIME is set to "bundled", it uses zemwmvcore.dll from its own folder. zemwmvcore.dll
reads, writes and edits files and serves the live stream. A tag edit that does not fit in the
file's header is written into the file itself, its old content kept in a journal beside it until
the edit is complete: the file keeps its links, its security and its attributes, and a file held
open by another program without shared writing is not edited at all.

zemwma.exe reads and writes audio through libsndfile built without codec libraries: WAV (and
W64, RF64, AIFF, AU, CAF and the other containers libsndfile holds itself, with PCM, float and
the ADPCM and law codings); no FLAC, Ogg or MP3. decode writes .wav files or, for "-", raw PCM
on standard output. File names in any script work; for tags, whose object takes names in the
system's code page, a name the code page cannot spell is handed over as the file's short name.
Ctrl+C stops a broadcast.

ProgIDs: ZemAudioFileWMA3.AudioFileWMA3, ZemAudioFileWMA3.AudioFileWMAInformatio,
ZemAudioFileWMA3.AudioBroadcastServiceW, ZemAudioFileWMA3.AudioInfo.
TXT
rm -f "$dir/$name.zip"
(cd "$dir/package" && python3 - "$name" <<'PY'
import os, sys, zipfile
name = sys.argv[1]
with zipfile.ZipFile(f"../{name}.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk(name):
        dirs.sort()
        for f in sorted(files):
            z.write(os.path.join(root, f))
PY
)
echo "== windows: $dir/$name.zip"
python3 -m zipfile -l "$dir/$name.zip"

# The two scripts as a user runs them, in this build's Wine prefix: register.cmd registers and says
# so with exit code 0, unregister.cmd takes the registration away again.
prefix="$PWD/$dir/wineprefix$bits"
if command -v wine >/dev/null && [ -f "$prefix/system.reg" ]; then
  export WINEPREFIX=$prefix WINEARCH=win$bits WINEDEBUG=-all
  progid='HKCR\ZemAudioFileWMA3.AudioFileWMA3'
  (cd "$stage" && wine cmd /c register.cmd) | tr -d '\r'
  wine reg query "$progid" >/dev/null 2>&1 || { echo "windows-package: register.cmd left $progid missing" >&2; exit 1; }
  (cd "$stage" && wine cmd /c unregister.cmd) | tr -d '\r'
  if wine reg query "$progid" >/dev/null 2>&1; then echo "windows-package: unregister.cmd left $progid" >&2; exit 1; fi
  wineserver -k >/dev/null 2>&1 || true
fi
