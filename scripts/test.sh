#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the suites of the normal build (unit,
# virtual-time and end-to-end with real processes), the same suites built with the address and
# undefined-behaviour sanitizers, and each fuzz target for a bounded time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${PYX_BUILD_DIR:-$root/build}"
(
    export QT_QPA_PLATFORM=offscreen
    cd "$build"
    ctest --output-on-failure --parallel "$(nproc)" --timeout 900
)
echo "== sanitizer build"
"$root/scripts/sanitize.sh"
echo "== fuzzing"
# Findings are printed with their inputs; they fail the run only with FUZZ_FINDINGS_FATAL=1.
FUZZ_SECONDS="${FUZZ_SECONDS:-20}" FUZZ_FINDINGS_FATAL="${FUZZ_FINDINGS_FATAL:-0}" "$root/scripts/fuzz.sh"
