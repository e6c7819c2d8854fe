#!/usr/bin/env bash
# windows-deps.sh TRIPLE DIR: builds the third-party libraries of the Windows build (libsoxr,
# libavcodec/libavutil/libswresample, pugixml, libsndfile) as static libraries for TRIPLE
# (i686-w64-mingw32 or x86_64-w64-mingw32) with the mingw-w64 toolchain, from Debian's source
# packages of the versions the Linux build uses, into DIR/<TRIPLE> (include/, lib/, lib/pkgconfig/,
# licenses/). Everything stays inside DIR: the sources are fetched once by `apt-get source` through
# a private apt configuration (DIR/apt: its own deb-src list for the archive and suite of the
# machine, its own package lists and cache), and each library is built once (a stamp file per
# library). Only the parts the system uses are built.
set -euo pipefail
triple=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
jobs=${ZEM_JOBS:-$(nproc)}
prefix=$dir/$triple
src=$dir/src
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/licenses" "$src"

# --- Sources -------------------------------------------------------------------------------
apt_dir=$dir/apt
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1"
          -o "APT::Sandbox::User=root" -q)

# The deb-src twin of the machine's own Debian archive and suite (from /etc/os-release).
write_sources() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  cat >"$apt_dir/sources.list.d/debian-src.sources" <<EOF
Types: deb-src
URIs: ${ZEM_DEBIAN_MIRROR:-http://deb.debian.org/debian}
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: ${ZEM_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
}

# fetch PACKAGE DEV_PACKAGE: unpacks the source package into $src/PACKAGE, the version that the
# installed Linux development package DEV_PACKAGE was built from (so that both builds decode alike).
fetch() {
  local package=$1 dev=$2 version want
  [ -f "$src/$package.stamp" ] && return
  version=$(dpkg-query -W -f='${source:Version}' "$dev" 2>/dev/null || true)
  want=$package${version:+=$version}
  if [ ! -f "$apt_dir/updated.stamp" ]; then
    write_sources
    echo "== windows-deps: reading the source package lists"
    apt-get "${apt_opts[@]}" update >/dev/null
    touch "$apt_dir/updated.stamp"
  fi
  echo "== windows-deps: apt-get source $want"
  rm -rf "$src/$package" "$src/$package.fetch"
  mkdir -p "$src/$package.fetch"
  (cd "$src/$package.fetch" && apt-get "${apt_opts[@]}" source "$want" >/dev/null 2>&1) ||
    (cd "$src/$package.fetch" && apt-get "${apt_opts[@]}" source "$want")
  local unpacked
  unpacked=$(find "$src/$package.fetch" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  mv "$unpacked" "$src/$package"
  rm -rf "$src/$package.fetch"
  touch "$src/$package.stamp"
}

# --- Builds --------------------------------------------------------------------------------
cc=$triple-gcc-posix
cxx=$triple-g++-posix
arch_flags=()
# x87 arithmetic rounds otherwise than the Linux build's SSE2: with SSE2 math, and with ffmpeg's
# assembly (nasm) as on Linux, the 32-bit decoders give the same samples as the Linux build.
[ "$triple" = i686-w64-mingw32 ] && arch_flags=(-msse2 -mfpmath=sse)
cflags="-O2 ${arch_flags[*]}"
cmake_common=(-G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR="${triple%%-*}"
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_RC_COMPILER="$triple-windres"
  -DCMAKE_FIND_ROOT_PATH="/usr/$triple;$prefix" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags"
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -Wno-dev -Wno-deprecated)
[ -n "${CMAKE_C_COMPILER_LAUNCHER:-}" ] && cmake_common+=(-DCMAKE_C_COMPILER_LAUNCHER="$CMAKE_C_COMPILER_LAUNCHER")

# quietly LOG COMMAND...: runs the command with its output in LOG, shown only when it fails.
quietly() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "== windows-deps: failed: $* (whole output in $log)"
    exit 1
  fi
}

# license NAME FILE...: the library's licence texts into the package's licences folder.
license() {
  local name=$1
  shift
  mkdir -p "$prefix/licenses/$name"
  cp "$@" "$prefix/licenses/$name/"
}

build_soxr() {
  fetch libsoxr libsoxr-dev
  local b=$prefix/build/soxr
  rm -rf "$b"
  mkdir -p "$b"
  quietly "$b.log" cmake -S "$src/libsoxr" -B "$b" "${cmake_common[@]}" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DWITH_LSR=OFF
  quietly "$b.log" cmake --build "$b" -j "$jobs"
  quietly "$b.log" cmake --install "$b"
  # The source's own build writes no soxr.pc for a static build.
  cat >"$prefix/lib/pkgconfig/soxr.pc" <<EOF
prefix=$prefix
Name: soxr
Description: High quality one-dimensional sample-rate conversion library
Version: $(sed -n 's/.*PROJECT_VERSION \([0-9.]*\).*/\1/p' "$src/libsoxr/CMakeLists.txt" | head -n 1)
Libs: -L\${prefix}/lib -lsoxr
Cflags: -I\${prefix}/include
EOF
  license soxr "$src/libsoxr/LICENCE" "$src/libsoxr/COPYING.LGPL"
}

build_ffmpeg() {
  fetch ffmpeg libavcodec-dev
  local b=$prefix/build/ffmpeg decoders encoders
  # The decoders of the runtime's codec table (platform/wmf/codec) and the two WMA encoders;
  # libavformat without any demuxer, muxer or protocol, for its table of wave format tags.
  decoders=wmav1,wmav2,wmapro,wmalossless,wmavoice,mp3,mp3float,mp2,mp2float,ac3,ac3_fixed,gsm_ms
  decoders+=,adpcm_ms,adpcm_ima_wav,adpcm_yamaha,adpcm_ima_dk3,adpcm_ima_dk4
  decoders+=,pcm_alaw,pcm_mulaw,pcm_u8,pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le
  encoders=wmav1,wmav2
  rm -rf "$b"
  mkdir -p "$b"
  local launcher=()
  [ -n "${CMAKE_C_COMPILER_LAUNCHER:-}" ] && launcher=(--cc="$CMAKE_C_COMPILER_LAUNCHER $cc")
  [ ${#launcher[@]} -eq 0 ] && launcher=(--cc="$cc")
  (cd "$b" && quietly "$b.log" "$src/ffmpeg/configure" --prefix="$prefix" --enable-cross-compile --cross-prefix="$triple-" \
    --target-os=mingw32 --arch="${triple%%-*}" "${launcher[@]}" --extra-cflags="${arch_flags[*]}" \
    --enable-static --disable-shared --disable-programs --disable-doc --disable-debug \
    --disable-everything --disable-autodetect --disable-network --enable-w32threads \
    --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc \
    --enable-swresample --enable-decoder="$decoders" --enable-encoder="$encoders")
  quietly "$b.log" make -C "$b" -j "$jobs"
  quietly "$b.log" make -C "$b" install
  license ffmpeg "$src/ffmpeg/LICENSE.md" "$src/ffmpeg/COPYING.LGPLv2.1"
}

build_pugixml() {
  fetch pugixml libpugixml-dev
  local b=$prefix/build/pugixml
  rm -rf "$b"
  mkdir -p "$b"
  quietly "$b.log" cmake -S "$src/pugixml" -B "$b" "${cmake_common[@]}" -DPUGIXML_BUILD_TESTS=OFF
  quietly "$b.log" cmake --build "$b" -j "$jobs"
  quietly "$b.log" cmake --install "$b"
  license pugixml "$src/pugixml/LICENSE.md"
}

# libsndfile, for zemwma.exe, without its external codec libraries: WAV (and W64, RF64, AIFF, AU, CAF and the
# other built-in containers with PCM, float and the ADPCM/law codings); no FLAC, Ogg, Opus or MP3.
build_sndfile() {
  fetch libsndfile libsndfile1-dev
  local b=$prefix/build/sndfile
  rm -rf "$b"
  mkdir -p "$b"
  quietly "$b.log" cmake -S "$src/libsndfile" -B "$b" "${cmake_common[@]}" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF \
    -DENABLE_PACKAGE_CONFIG=OFF -DINSTALL_PKGCONFIG_MODULE=ON -DINSTALL_MANPAGES=OFF
  quietly "$b.log" cmake --build "$b" -j "$jobs"
  quietly "$b.log" cmake --install "$b"
  license libsndfile "$src/libsndfile/COPYING"
}

# Asio is header-only: the Debian package's headers (libasio-dev, which the Linux build uses too),
# linked into a folder of their own so that no other Linux header is seen.
mkdir -p "$prefix/include/header-only"
ln -sfn /usr/include/asio "$prefix/include/header-only/asio"
ln -sfn /usr/include/asio.hpp "$prefix/include/header-only/asio.hpp"
# So is the JSON library (nlohmann-json3-dev) that the stream server's status page writes with,
# and the command-line parser of zemwma.exe (libcli11-dev).
ln -sfn /usr/include/nlohmann "$prefix/include/header-only/nlohmann"
ln -sfn /usr/include/CLI "$prefix/include/header-only/CLI"
[ -f /usr/share/doc/libasio-dev/copyright ] && license asio /usr/share/doc/libasio-dev/copyright
[ -f /usr/share/doc/nlohmann-json3-dev/copyright ] && license nlohmann-json /usr/share/doc/nlohmann-json3-dev/copyright
[ -f /usr/share/doc/libcli11-dev/copyright ] && license cli11 /usr/share/doc/libcli11-dev/copyright

# A library is built again when its recipe (the function above) changed.
for lib in soxr ffmpeg pugixml sndfile; do
  recipe=$(declare -f "build_$lib" | sha1sum | cut -d' ' -f1)
  if [ "$(cat "$prefix/$lib.stamp" 2>/dev/null)" != "$recipe" ]; then
    start=$SECONDS
    echo "== windows-deps: building $lib for $triple"
    "build_$lib"
    echo "$recipe" >"$prefix/$lib.stamp"
    echo "== windows-deps: $lib built in $((SECONDS - start)) s"
  fi
done
rm -rf "$prefix/build"
