#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into the sanitizer tree
# build-asan/ (see sanitizer-tree.sh; fuzz.sh runs the libFuzzer targets from the same tree) and
# runs the tests there. Any report fails the run. With PYX_SANITIZER_TREE_BUILT set (the test
# command, which has just built the tree), only the tests run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/sanitizer-tree.sh"
if [ -z "${PYX_SANITIZER_TREE_BUILT:-}" ]; then
    configure_sanitizer_tree
    cmake --build "$build" --parallel "$(nproc)"
fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
cd "$build"
# Four tests per core: most of a test's time is real processes waiting on their timers.
exec ctest --output-on-failure --parallel "$(($(nproc) * 4))" --timeout 900
