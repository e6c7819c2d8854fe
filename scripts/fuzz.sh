#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the fuzz targets with clang's libFuzzer into build-fuzz/
# and runs each for SECONDS (default 60), starting from its seed corpus under fuzz/. What a
# target finds is kept in build-fuzz/fuzz/findings/<target>/; inputs it learns go to
# build-fuzz/fuzz/learned/<target>/. A run that finds a crash, a leak or a hang fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --fuzz
seconds=${1:-60}
[ $# -gt 0 ] && shift
jobs=${ZEM_JOBS:-$(nproc)}
dir=build-fuzz
cmake -S . -B "$dir" -G Ninja -DZEM_FUZZ=ON -DZEM_TESTS=OFF -DZEM_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$dir" -j "$jobs"

# Every target with the folder of its seeds: fuzz/<folder>/CMakeLists.txt names it.
declare -A seeds
for list in fuzz/*/CMakeLists.txt; do
  for name in $(grep -o 'zem_add_fuzzer(NAME [A-Za-z0-9_]*' "$list" | awk '{print $2}'); do
    seeds[$name]=$(dirname "$list")/corpus
  done
done
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(printf '%s\n' "${!seeds[@]}" | sort)

failed=()
for target in "${targets[@]}"; do
  if [ -z "${seeds[$target]+x}" ]; then
    echo "no fuzz target $target" >&2
    exit 2
  fi
  learned=$dir/fuzz/learned/$target findings=$dir/fuzz/findings/$target
  mkdir -p "$learned" "$findings"
  corpus=()
  [ -d "${seeds[$target]}" ] && corpus=("${seeds[$target]}")
  echo "== $target: $seconds s"
  if ! "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$learned" "${corpus[@]}" >"$findings/log" 2>&1; then
    failed+=("$target")
    echo "   found something: $findings/ (log: $findings/log)"
  else
    grep -E '^stat::number_of_executed_units' "$findings/log" | sed 's/^/   /' || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed: ${failed[*]}"
  exit 1
fi
echo "== every target ran $seconds s without a finding"
