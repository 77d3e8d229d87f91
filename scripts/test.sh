#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test, in five stages:
#  1. the normal build (build/, GCC): the unit, virtual-time and end-to-end suites (these with
#     real processes on loopback), and each fuzz target's check over its seeds (FuzzSeeds.*);
#  2. the sanitizer build (build-asan/, clang): the same suites and the libFuzzer targets, built
#     once with the address and undefined-behaviour sanitizers, and the suites run there;
#  3. each libFuzzer target of that build for a fixed number of executions from a fixed seed;
#  4. the Qt-free core and its suites built for Windows with mingw-w64 and run under wine
#     (build-windows/);
#  5. with Qt for Windows given (PYX_QT_WINDOWS, which .ci/run sets when the team's toolchain
#     lies beside the checkout), both programs, the tools and the Windows suites built for
#     Windows and run under wine, the zip made and a whole update run from it
#     (build-windows-qt/, scripts/windows-programs.sh); without it the stage says it did not run.
# The two trees are built one after the other, the sanitizer tree first; the stages' tests run
# side by side (see below), and each stage's output is shown after all of them, in that order.
# Every stage runs, also after an earlier one failed. The last line counts every test of every
# stage, "N passed, N failed" (a stage that could not run its tests counts as one failure); the
# exit code is 0 only when nothing failed.
#
# The tests of a stage run side by side, the ones with real processes too (each on loopback
# addresses of its own, also apart from the same test of the other tree). On the 2-core
# development machine they take little processor time for their length (the normal suite about
# 2.5 minutes of it), so the stages share the cores well (see README.md for the times).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PYX_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh" || exit 1
logs="$(mktemp -d "${TMPDIR:-/tmp}/pyx-test.XXXXXX")"
touch "$logs/normal.log" "$logs/sanitizer.log" "$logs/fuzz.log" "$logs/windows.log" \
    "$logs/windows-programs.log"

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

# The order of the work: the sanitizer tree is built first, and its tests (the longest stage) and
# the fuzzing start as soon as it is built; the normal tree is built while they run, and its tests
# and the Windows stage start after it. The tests mostly wait on their timers, so the stages share
# the cores well. The fuzzing runs at the tests' priority: libFuzzer's time limit for one input is
# in real time, and a fuzzer held back behind busy tests reports time-outs that are none. Each
# stage's output goes into a log of its own and is shown, in the order of the stages, once all
# of them have ended.
#
# Runs a command in the background, its output into a file, in a process group of its own; says
# when it has ended.
background=()
in_background() {
    local what="$1" log="$2"
    shift 2
    set -m
    ("$@" </dev/null >"$log" 2>&1; echo "== $(date +%H:%M:%S) $what ended") &
    set +m
    background+=("$!")
}
# Ctrl+C, or a stop, ends what runs in the background too.
stop_background() {
    local p
    for p in "${background[@]}"; do kill -TERM -- "-$p" 2>/dev/null; done
}
trap 'stop_background; exit 130' INT
trap 'stop_background; exit 143' TERM

stage_start "building the sanitizer tree: everything, the libFuzzer targets too, with clang," \
    "AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (about 6.5 min the first time)"
if (. "$root/scripts/sanitizer-tree.sh" && configure_sanitizer_tree &&
    cmake --build "$build" --parallel "$(nproc)"); then
    stage_start "stage 2, the sanitizer tests, and stage 3, the fuzzing, run from now on"
    in_background "stage 2 (sanitizer tests)" "$logs/sanitizer.log" \
        env PYX_SANITIZER_TREE_BUILT=1 "$root/scripts/sanitize.sh"
    in_background "stage 3 (fuzzing)" "$logs/fuzz.log" \
        env PYX_FUZZ_TREE_BUILT=1 "$root/scripts/fuzz.sh" --runs
else # the fuzz targets are built on their own, if they can be
    stage_start "stage 3, the fuzzing, runs from now on (the sanitizer tests cannot run)"
    in_background "stage 3 (fuzzing)" "$logs/fuzz.log" "$root/scripts/fuzz.sh" --runs
fi

stage_start "building the normal tree: everything into build/ (about 9 min the first time, beside the tests)"
if "$root/scripts/build.sh"; then
    stage_start "stage 1, the normal tests, runs from now on"
    # Four tests per core: most of a test's time is real processes waiting on their timers.
    in_background "stage 1 (normal tests)" "$logs/normal.log" env QT_QPA_PLATFORM=offscreen \
        ctest --test-dir "$build" --output-on-failure --parallel "$(($(nproc) * 4))" --timeout 900
fi
stage_start "stage 4, the Windows stage, runs from now on: the Qt-free core and its suites built" \
    "with mingw-w64 into build-windows/ (under 3 min the first time), then run under wine"
in_background "stage 4 (Windows)" "$logs/windows.log" "$root/scripts/windows-core.sh"
# The Windows programs' stage starts real processes on loopback: as root in a network namespace
# of its own.
windows_programs=("$root/scripts/windows-programs.sh")
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
    windows_programs=(unshare -n bash -c 'ip link set lo up && exec "$@"' stage5 "${windows_programs[@]}")
fi
stage_start "stage 5, the Windows programs, runs from now on when Qt for Windows is given" \
    "(PYX_QT_WINDOWS=${PYX_QT_WINDOWS:-unset}): built into build-windows-qt/, then run under wine"
in_background "stage 5 (Windows programs)" "$logs/windows-programs.log" "${windows_programs[@]}"
wait

stage_start "[1/5] normal build: the unit, virtual-time and end-to-end suites and the fuzz" \
    "targets' seed checks (about 2.5 min)"
cat "$logs/normal.log"
count_ctest "normal build" "$logs/normal.log"

stage_start "[2/5] sanitizer build: the same tests built with the sanitizers (about 4 min)"
cat "$logs/sanitizer.log"
count_ctest "sanitizer build" "$logs/sanitizer.log"

stage_start "[3/5] fuzzing: each libFuzzer target of build-asan/ for a fixed number of" \
    "executions (about 4 min beside the tests)"
cat "$logs/fuzz.log"
count_summary fuzzing "$logs/fuzz.log"

stage_start "[4/5] Windows: the Qt-free core's suites under wine (seconds)"
cat "$logs/windows.log"
count_summary windows "$logs/windows.log"

stage_start "[5/5] Windows programs: both programs, the tools and their suites under wine, the zip" \
    "and a whole update from it"
cat "$logs/windows-programs.log"
if grep -q "^windows programs: did not run" "$logs/windows-programs.log"; then
    echo "(stage 5 did not run: counted neither way)"
else
    count_summary "windows programs" "$logs/windows-programs.log"
fi

echo
[ "$skipped" = 0 ] || echo "($skipped skipped, counted neither way)"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
