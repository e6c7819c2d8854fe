#!/usr/bin/env bash
# Sets up, builds the normal and the sanitizer configuration with the tests on
# (whatever scripts/demo.sh configured before), and runs the whole test suite in
# both; then the ThreadSanitizer run and the Windows DLL's tests under Wine. A failing configuration does not stop the next one; at the end every
# configuration is reported, with the tests that were skipped and why, and the
# exit status is non-zero when any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
jobs=${ZEM_JOBS:-$(nproc)}

# ZEM_LEAN=1 (set by CI): debug information is line tables only, and each build directory is removed
# once its configuration has been tested, so that the run never holds more than one build on disk.
lean=()
if [ "${ZEM_LEAN:-0}" = 1 ]; then
  lean=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
fi
# done_with DIR: removes DIR when the run is lean.
done_with() {
  if [ "${ZEM_LEAN:-0}" = 1 ]; then rm -rf "$1"; fi
}

results=()
failures=0
skipped_names=""

# configuration NAME DIR ENVIRONMENT CMAKE-OPTIONS...: builds DIR and runs its tests.
configuration() {
  local name=$1 dir=$2 environment=$3
  shift 3
  echo "== $name: building $dir"
  if ! bash scripts/build.sh "$dir" -DZEM_TESTS=ON "${lean[@]}" "$@"; then
    results+=("$name: FAILED to build")
    failures=$((failures + 1))
    done_with "$dir"
    return
  fi
  echo "== $name: testing $dir"
  local status=0
  # shellcheck disable=SC2086  # the environment is a list of NAME=VALUE words
  env $environment ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error || status=$?
  # A later ctest call writes LastTest.log anew: the suite's log is kept beside it first.
  local log=$dir/Testing/Temporary/SuiteTest.log
  cp "$dir/Testing/Temporary/LastTest.log" "$log" 2>/dev/null || : >"$log"
  local programs skipped
  programs=$(ctest --test-dir "$dir" -N | sed -n 's/^Total Tests: //p')
  skipped=$(grep -Ec '^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)' "$log" 2>/dev/null)
  if [ "$status" -eq 0 ]; then
    results+=("$name: passed, ${programs:-?} test programs, ${skipped:-0} tests skipped")
  else
    results+=("$name: FAILED (ctest status $status), ${programs:-?} test programs")
    failures=$((failures + 1))
  fi
  if [ "${skipped:-0}" -gt 0 ]; then
    while IFS= read -r reason; do results+=("  skipped because: $reason"); done \
      < <(grep -A1 -E ': Skipped$' "$log" | grep -vE ': Skipped$|^--$' | sort | uniq -c | sed 's/^ *//')
    # The skipped tests by name, once: a later configuration that skipped the same ones says so.
    local names
    names=$(grep -E '^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)' "$log" | sed 's/ ([0-9]* ms)$//' | sort -u)
    if [ -n "$skipped_names" ] && [ "$names" = "$skipped_names" ]; then
      results+=("  the same tests as listed above")
    else
      while IFS= read -r line; do results+=("  $line"); done <<<"$names"
      skipped_names=$names
    fi
  fi
  done_with "$dir"
}

configuration "normal" build "" -DZEM_WERROR=ON -DZEM_BENCH=ON
# LeakSanitizer's exit-time scan crashes on a bogus dynamic TLS range left in processes that map the
# codec module's libraries (about 130, several with TLS) and run the broadcast's threads ("Tracer caught
# signal 11"); with intercept_tls_get_addr=0 it scans no dynamic TLS blocks, and still reports leaks.
configuration "ASan+UBSan" build-asan \
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1" \
  -DZEM_WERROR=ON -DZEM_SANITIZE=ON -DZEM_BENCH=OFF

# ThreadSanitizer over the test programs that start threads (they carry the CTest label "threads").
tsan_tests="ole_core_tests ole_registry_tests ole_thread_tests ole_activation_tests ole_marshal_tests atl_tests wmf_reader_tests"
echo "== ThreadSanitizer: building build-tsan"
# shellcheck disable=SC2086  # the targets are a list of words
if cmake -S . -B build-tsan -G Ninja -DZEM_TESTS=ON -DZEM_WERROR=ON -DZEM_TSAN=ON -DZEM_BENCH=OFF "${lean[@]}" >/dev/null &&
  cmake --build build-tsan -j "$jobs" --target $tsan_tests; then
  if TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L threads -j "$jobs" --output-on-failure; then
    results+=("ThreadSanitizer: passed, the test programs labelled threads")
  else
    results+=("ThreadSanitizer: FAILED")
    failures=$((failures + 1))
  fi
else
  results+=("ThreadSanitizer: FAILED to build")
  failures=$((failures + 1))
fi
done_with build-tsan

# The 32- and 64-bit Windows DLLs, cross-built, registered and tested under Wine (scripts/windows.sh).
echo "== Windows (Wine): building build-windows and build-windows64"
if bash scripts/windows.sh; then
  results+=("Windows (Wine): passed, $(ctest --test-dir build-windows -N | sed -n 's/^Total Tests: //p') test programs each for 32 and 64 bit, both bitnesses side by side")
else
  results+=("Windows (Wine): FAILED")
  failures=$((failures + 1))
fi
done_with build-windows
done_with build-windows64

echo
echo "== summary"
printf '%s\n' "${results[@]}"
exit $((failures > 0))
