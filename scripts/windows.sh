#!/usr/bin/env bash
# windows.sh: builds the 32-bit Windows DLL with the mingw-w64 cross toolchain into
# build-windows/ (the DLL at build-windows/bin/ZemAudioFileWMA3.dll) and runs its tests
# under Wine, in a 32-bit Wine prefix of its own under build-windows/ (half the size of a 64-bit one).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --windows
jobs=${ZEM_JOBS:-$(nproc)}
dir=build-windows
triple=i686-w64-mingw32
# The third-party libraries, built once into the build folder from Debian's source packages.
ZEM_JOBS=$jobs bash scripts/windows-deps.sh "$triple" "$dir/third-party"
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triple.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZEM_WERROR=ON -DZEM_TESTS=ON -DZEM_WINDOWS_DEPS="$PWD/$dir/third-party/$triple" \
  "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
export WINEPREFIX="$PWD/$dir/wineprefix32" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== windows: making the Wine prefix"
  wineboot -i >/dev/null 2>&1
fi
ctest --test-dir "$dir" -j 1 --output-on-failure --no-tests=error
wineserver -k >/dev/null 2>&1 || true
