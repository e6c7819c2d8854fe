#!/usr/bin/env bash
# windows.sh [--package] [CMAKE-OPTIONS...]: builds the Windows DLLs (the component, the converter, our
# media runtime and its codecs) with the mingw-w64 cross toolchains, 32-bit into build-windows/ and
# 64-bit into build-windows64/, and runs their tests under Wine, each in a Wine prefix of its own
# bitness under its build folder; then, in the 64-bit prefix, registers both bitnesses side by side.
# ZEM_WINDOWS_ARCHS="i686" (or "x86_64") builds one bitness only.
# --package also makes ZemAudioFileWMA3-<version>-win32.zip and -win64.zip (scripts/windows-package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
package=0
if [ "${1:-}" = --package ]; then
  package=1
  shift
fi
bash scripts/setup.sh --windows
jobs=${ZEM_JOBS:-$(nproc)}
archs=${ZEM_WINDOWS_ARCHS:-i686 x86_64}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

for arch in $archs; do
  triple=$arch-w64-mingw32
  case $arch in
    i686) dir=build-windows bits=32 ;;
    x86_64) dir=build-windows64 bits=64 ;;
    *) echo "windows.sh: unknown architecture $arch" >&2; exit 2 ;;
  esac
  echo "== windows: $bits-bit, $dir"
  # The third-party libraries, built once into the build folder from Debian's source packages.
  ZEM_JOBS=$jobs bash scripts/windows-deps.sh "$triple" "$dir/third-party"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triple.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZEM_WERROR=ON -DZEM_TESTS=ON -DZEM_WINDOWS_DEPS="$PWD/$dir/third-party/$triple" \
    "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  export WINEPREFIX="$PWD/$dir/wineprefix$bits" WINEARCH=win$bits
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== windows: making the $bits-bit Wine prefix"
    wineboot -i >/dev/null 2>&1
  fi
  ctest --test-dir "$dir" -j 1 --output-on-failure --no-tests=error
  wineserver -k >/dev/null 2>&1 || true
done

# Both bitnesses registered in one 64-bit system: unregistering one leaves what the other uses.
if [[ " $archs " == *" i686 "* && " $archs " == *" x86_64 "* ]]; then
  WINEPREFIX="$PWD/build-windows64/wineprefix64" WINEARCH=win64 \
    bash tests/windows/bitness_test.sh build-windows/bin build-windows64/bin
  WINEPREFIX="$PWD/build-windows64/wineprefix64" wineserver -k >/dev/null 2>&1 || true
fi

if [ "$package" = 1 ]; then
  for arch in $archs; do
    case $arch in
      i686) bash scripts/windows-package.sh build-windows i686-w64-mingw32 win32 ;;
      x86_64) bash scripts/windows-package.sh build-windows64 x86_64-w64-mingw32 win64 ;;
    esac
  done
fi
