#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, if any is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev
  libsoxr-dev libpugixml-dev libffi-dev libsndfile1-dev libasio-dev
  libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg python3-mutagen
  python3-venv python3-setuptools python3-wheel
  vlc-bin vlc-plugin-base mplayer
)

# setup.sh --windows: also the cross toolchains for the 32- and 64-bit Windows DLLs (mingw-w64, widl and
# the standard .idl files), Wine with its 32-bit part to run the Windows tests, and dpkg-dev, whose
# dpkg-source unpacks the Debian source packages of the libraries built for Windows, and nasm for
# ffmpeg's assembly.
# setup.sh --fuzz: also clang, whose libFuzzer drives the fuzz targets (scripts/fuzz.sh).
# setup.sh --package: also dpkg-dev and lintian (scripts/package.sh).
windows=0
case "${1:-}" in
  --windows)
    windows=1
    packages+=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools libwine-dev wine wine64 wine32:i386 dpkg-dev make nasm)
    ;;
  --fuzz) packages+=(clang) ;;
  # setup.sh --package: what scripts/package.sh needs to make and check the Debian package.
  --package) packages+=(dpkg-dev lintian) ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  if [ "$windows" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  # A lean run (CI) keeps no downloaded package files.
  if [ "${ZEM_LEAN:-0}" = 1 ]; then "${sudo_cmd[@]}" apt-get clean; fi
fi
