#!/usr/bin/env bash
# Sets up, builds, and runs the main job on built-in input.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DZEM_TESTS=OFF -DZEM_BENCH=OFF
./build/bin/zemwma demo
