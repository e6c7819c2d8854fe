#!/usr/bin/env bash
# package.sh: builds the Debian package of zemwma (build-package/zemwma_<version>_<arch>.deb) with
# CPack from the same install rules as `cmake --install`, and checks it with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --package
dir=build-package
jobs=${ZEM_JOBS:-$(nproc)}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DZEM_TESTS=OFF -DZEM_BENCH=OFF -DZEM_ZSH_COMPLETION_DIR=share/zsh/vendor-completions >/dev/null
cmake --build "$dir" -j "$jobs"
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/zemwma_*.deb)
echo "package: $deb"
dpkg-deb -I "$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Recommends\):/\1:/p'
# lintian's errors fail the script; its warnings are shown.
lintian --fail-on error "$deb"
