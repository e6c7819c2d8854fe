#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds into DIR, with ZEM_JOBS
# parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
jobs=${ZEM_JOBS:-$(nproc)}
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
