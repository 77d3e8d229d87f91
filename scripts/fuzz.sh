#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on its seed corpus for a bounded time.
# FUZZ_SECONDS (default 20) per target; a crash fails the script and leaves the input in
# build-fuzz/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PYX_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPYX_FUZZ=ON -DPYX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target pyx_fuzzers --parallel "$(nproc)"
mkdir -p "$build/artifacts"
failed=""
for target in "$build"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name="$(basename "$target")"
    corpus="$root/fuzz/corpus/${name#fuzz_}"
    work="$build/corpus/${name#fuzz_}"
    mkdir -p "$work"
    echo "== $name (${seconds}s)"
    # A fixed seed: the same inputs in the same order on every run of the same build.
    "$target" -seed=1 -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/$name-" -print_final_stats=0 "$work" "$corpus" 2>"$build/$name.log" \
        || { tail -n 40 "$build/$name.log"; echo "$name: FAILED"; failed="$failed $name"; continue; }
    grep -E '^#[0-9]+' "$build/$name.log" | tail -n 1 || true
done
if [ -n "$failed" ]; then
    echo "fuzzing: findings in:$failed (inputs in $build/artifacts/)"
    # FUZZ_FINDINGS_FATAL=0 reports findings without failing the run.
    [ "${FUZZ_FINDINGS_FATAL:-1}" = 0 ] && exit 0
    exit 1
fi
echo "fuzzing: all targets ran clean"
