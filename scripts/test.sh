#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test, in four stages:
#  1. the normal build (build/): the unit, virtual-time and end-to-end suites (these with real
#     processes on loopback), and each fuzz target's check over its seeds (FuzzSeeds.*);
#  2. the same suites built with the address and undefined-behaviour sanitizers (build-asan/);
#  3. each libFuzzer target for a fixed number of executions from a fixed seed (build-fuzz/);
#  4. the Qt-free core and its suites built for Windows with mingw-w64 and run under wine
#     (build-windows/).
# Every stage runs, also after an earlier one failed. The last line counts every test of every
# stage, "N passed, N failed" (a stage that could not run its tests counts as one failure); the
# exit code is 0 only when nothing failed.
#
# On the 2-core development machine a first run takes about 42 minutes, most of it building four
# times; a run after a small change takes about 10 minutes (see README.md).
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

stage_start "[1/4] normal build: building everything into build/ (about 9 min the first time)," \
    "then running its tests (about 3 min)"
if "$root/scripts/build.sh"; then
    (
        export QT_QPA_PLATFORM=offscreen
        cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 900
    ) 2>&1 | tee "$logs/normal.log"
fi
count_ctest "normal build" "$logs/normal.log"

stage_start "[2/4] sanitizer build: building everything with AddressSanitizer and" \
    "UndefinedBehaviorSanitizer into build-asan/ (about 14 min the first time), then running" \
    "the same tests there (about 5 min)"
"$root/scripts/sanitize.sh" 2>&1 | tee "$logs/sanitizer.log"
count_ctest "sanitizer build" "$logs/sanitizer.log"

stage_start "[3/4] fuzzing: building the libFuzzer targets with clang into build-fuzz/ (about" \
    "7 min the first time), then each target for a fixed number of executions (1 to 2 min)"
"$root/scripts/fuzz.sh" --runs 2>&1 | tee "$logs/fuzz.log"
count_summary fuzzing "$logs/fuzz.log"

stage_start "[4/4] Windows: building the Qt-free core and its suites with mingw-w64 into" \
    "build-windows/ (about 2 min the first time), then running them under wine (seconds)"
"$root/scripts/windows-core.sh" 2>&1 | tee "$logs/windows.log"
count_summary windows "$logs/windows.log"

echo
[ "$skipped" = 0 ] || echo "($skipped skipped, counted neither way)"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
