#!/usr/bin/env bash
# Sets up, builds the normal and the sanitizer configuration, and runs the whole test suite in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh build -DZEM_WERROR=ON
ctest --test-dir build -j "$jobs" --output-on-failure

bash scripts/build.sh build-asan -DZEM_WERROR=ON -DZEM_SANITIZE=ON -DZEM_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure
