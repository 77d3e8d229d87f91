#!/usr/bin/env bash
# Builds the libFuzzer targets in the sanitizer tree build-asan/ (or $PYX_ASAN_BUILD_DIR; see
# sanitizer-tree.sh), where sanitize.sh builds and runs the tests too, and runs each target.
#
#   scripts/fuzz.sh [TARGET...]         open-ended: each target for FUZZ_SECONDS (default 60; 0 =
#                                       until a finding or Ctrl+C), from its seeds and the corpus
#                                       it grew in earlier runs (build-asan/corpus/)
#   scripts/fuzz.sh --runs [TARGET...]  the bounded run of the test command: each target for a
#                                       fixed number of executions from a fixed seed, starting
#                                       from its seeds only, so that the same build always runs
#                                       the same inputs and a finding comes back on every run
#
# TARGET is a name such as rwframes or fuzz_rwframes; without one, every target runs. A finding
# (a failed check, a crash, a sanitizer report, a time-out, memory exhaustion) fails the script:
# its input is saved under build-asan/artifacts/ and printed with the commands that reproduce it
# and that keep it as a seed, so that the normal test suite runs it from then on
# (FuzzSeeds.<target>). The last line counts the targets: "fuzzing: N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bounded=0
if [ "${1:-}" = "--runs" ]; then bounded=1; shift; fi
seconds="${FUZZ_SECONDS:-60}"

# Executions per target in the bounded run, about 5 to 25 s each on the 2-core development
# machine (the targets differ a lot in speed: some run a virtual network, some write files).
runs_for() {
    case "$1" in
        fuzz_commandlines) echo 400000 ;;
        fuzz_rwframes) echo 300000 ;;
        fuzz_bootreplies) echo 100000 ;;
        fuzz_xportdatagrams) echo 80000 ;;
        fuzz_intelhex) echo 10000 ;;
        fuzz_srecord) echo 5000 ;;
        fuzz_updatersettings) echo 4000 ;;
        fuzz_chipsettings) echo 1000 ;;
        *) echo 10000 ;;
    esac
}

. "$root/scripts/sanitizer-tree.sh"
if [ -z "${PYX_FUZZ_TREE_BUILT:-}" ]; then # set by test.sh, which has just built the tree
    configure_sanitizer_tree || exit 1
    cmake --build "$build" --target pyx_fuzzers --parallel "$(nproc)" || exit 1
fi

targets=()
if [ $# -gt 0 ]; then
    for t in "$@"; do targets+=("$build/fuzz/fuzz_${t#fuzz_}"); done
else
    # The tree holds each target's seed check for the tests too (fuzz_<name>_seeds).
    for t in "$build"/fuzz/fuzz_*; do
        case "$t" in *_seeds) continue ;; esac
        [ -f "$t" ] && [ -x "$t" ] && targets+=("$t")
    done
fi

mkdir -p "$build/artifacts"
passed=0
failed=0
for target in "${targets[@]}"; do
    name="$(basename "$target")"
    seeds="$root/fuzz/corpus/${name#fuzz_}"
    log="$build/$name.log"
    if [ ! -x "$target" ] || [ ! -d "$seeds" ]; then
        echo "$name: no such target, or no seeds in $seeds"
        failed=$((failed + 1))
        continue
    fi
    if [ "$bounded" = 1 ]; then
        # New inputs go to a folder emptied first, never into the seeds.
        work="$build/runs/${name#fuzz_}"
        rm -rf "$work"
        mkdir -p "$work"
        runs="$(runs_for "$name")"
        echo "== $name: $runs runs from seed 1"
        limits=(-runs="$runs")
    else
        work="$build/corpus/${name#fuzz_}"
        mkdir -p "$work"
        echo "== $name: ${seconds}s"
        limits=(-max_total_time="$seconds")
    fi
    start=$SECONDS
    "$target" -seed=1 "${limits[@]}" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 "$work" "$seeds" \
        >"$log" 2>&1
    rc=$?
    if [ "$rc" = 0 ]; then
        execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
        echo "$name: passed (${execs:-?} executions, $((SECONDS - start)) s)"
        passed=$((passed + 1))
    else
        tail -n 40 "$log"
        input="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)"
        echo "$name: FAILED (exit $rc; whole log in $log)"
        if [ -n "$input" ]; then
            echo "  input:     $input"
            echo "  reproduce: $target $input"
            echo "  keep it as a seed once mended: cp $input $seeds/"
        fi
        failed=$((failed + 1))
    fi
done
echo "fuzzing: $passed passed, $failed failed"
[ "$failed" = 0 ]
