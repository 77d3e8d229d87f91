#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test, in four stages:
#  1. the normal build (build/, GCC): the unit, virtual-time and end-to-end suites (these with
#     real processes on loopback), and each fuzz target's check over its seeds (FuzzSeeds.*);
#  2. the sanitizer build (build-asan/, clang): the same suites and the libFuzzer targets, built
#     once with the address and undefined-behaviour sanitizers, and the suites run there;
#  3. each libFuzzer target of that build for a fixed number of executions from a fixed seed
#     (run while stage 2's tests run, and reported after them);
#  4. the Qt-free core and its suites built for Windows with mingw-w64 and run under wine
#     (build-windows/).
# Every stage runs, also after an earlier one failed. The last line counts every test of every
# stage, "N passed, N failed" (a stage that could not run its tests counts as one failure); the
# exit code is 0 only when nothing failed.
#
# On the 2-core development machine a first run takes about 20 minutes, most of it building three
# trees; a run after a change that rebuilds the libraries takes about 8 minutes (see README.md). The tests of a stage
# run side by side, the ones with real processes too (each on loopback addresses of its own).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PYX_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh" || exit 1
logs="$(mktemp -d "${TMPDIR:-/tmp}/pyx-test.XXXXXX")"

passed=0
failed=0
skipped=0
# Adds the counts of a CTest summary ("97% tests passed, 3 tests failed out of 120"); CTest
# counts a skipped test as passed, here it counts apart.
count_ctest() {
    local stage="$1" log="$2" line
    line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
    if [ -z "$line" ]; then
        echo "$stage: its tests did not run"
        failed=$((failed + 1))
        return
    fi
    local f t
    f="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")"
    t="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
    local s
    s="$(grep -cE '^[[:space:]]+[0-9]+ - .*\((Skipped|Disabled)\)$' "$log")"
    passed=$((passed + t - f - s))
    failed=$((failed + f))
    skipped=$((skipped + s))
}
# Adds the counts of a stage's own last line, "<name>: N passed, N failed".
count_summary() {
    local name="$1" log="$2" line
    line="$(grep -E "^$name: [0-9]+ passed, [0-9]+ failed\$" "$log" | tail -n 1)"
    if [ -z "$line" ]; then
        echo "$name: its tests did not run"
        failed=$((failed + 1))
        return
    fi
    passed=$((passed + $(sed -E 's/^[^:]+: ([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$line")))
}
stage_start() {
    echo
    echo "== $(date +%H:%M:%S) $*"
}

stage_start "[1/4] normal build: building everything into build/ (about 5 min the first time)," \
    "then running its tests (about 2 min)"
if "$root/scripts/build.sh"; then
    (
        export QT_QPA_PLATFORM=offscreen
        # Four tests per core: most of a test's time is real processes waiting on their timers.
        cd "$build" && ctest --output-on-failure --parallel "$(($(nproc) * 4))" --timeout 900
    ) 2>&1 | tee "$logs/normal.log"
fi
count_ctest "normal build" "$logs/normal.log"

stage_start "[2/4] sanitizer build: building everything, the libFuzzer targets too, with clang," \
    "AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (about 6 min the first" \
    "time), then running the same tests there (about 4 to 5 min), the fuzzing of stage 3 beside them"
# The tests mostly wait and the fuzzing computes: once the tree is built, both run at once.
PYX_FUZZ_RUNS_LOG="$logs/fuzz.log" "$root/scripts/sanitize.sh" 2>&1 | tee "$logs/sanitizer.log"
count_ctest "sanitizer build" "$logs/sanitizer.log"

stage_start "[3/4] fuzzing: each libFuzzer target of build-asan/ for a fixed number of" \
    "executions (about 1 min, run during stage 2)"
if [ -s "$logs/fuzz.log" ]; then
    cat "$logs/fuzz.log"
else # the sanitizer build did not get as far: the fuzz targets are built here, if they can be
    "$root/scripts/fuzz.sh" --runs 2>&1 | tee "$logs/fuzz.log"
fi
count_summary fuzzing "$logs/fuzz.log"

stage_start "[4/4] Windows: building the Qt-free core and its suites with mingw-w64 into" \
    "build-windows/ (about 2 min the first time), then running them under wine (seconds)"
"$root/scripts/windows-core.sh" 2>&1 | tee "$logs/windows.log"
count_summary windows "$logs/windows.log"

echo
[ "$skipped" = 0 ] || echo "($skipped skipped, counted neither way)"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
