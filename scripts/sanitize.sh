#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into the sanitizer tree
# build-asan/ (see sanitizer-tree.sh; fuzz.sh runs the libFuzzer targets from the same tree) and
# runs the tests there. Any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/sanitizer-tree.sh"
configure_sanitizer_tree
cmake --build "$build" --parallel "$(nproc)"
# With PYX_FUZZ_RUNS_LOG set (the test command), the bounded fuzzing (fuzz.sh --runs) runs from
# this tree while its tests run, its output into that file; it leaves the built tree as it is
# (no configuring while CTest reads the tree's test files).
fuzzing=
if [ -n "${PYX_FUZZ_RUNS_LOG:-}" ]; then
    PYX_FUZZ_TREE_BUILT=1 "$root/scripts/fuzz.sh" --runs >"$PYX_FUZZ_RUNS_LOG" 2>&1 &
    fuzzing=$!
fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
cd "$build"
# Four tests per core: most of a test's time is real processes waiting on their timers.
rc=0
ctest --output-on-failure --parallel "$(($(nproc) * 4))" --timeout 900 || rc=$?
if [ -n "$fuzzing" ]; then wait "$fuzzing" || true; fi
exit "$rc"
