#!/usr/bin/env bash
# Configures and builds into build/ (or $PYX_BUILD_DIR): everything, or only the CMake targets
# named in $PYX_BUILD_TARGETS (blank-separated) and what they need.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PYX_BUILD_DIR:-$root/build}"
. "$root/scripts/compiler-cache.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PYX_BUILD_TYPE:-RelWithDebInfo}" \
    "${compiler_cache[@]}" "$@" >/dev/null
targets=()
for t in ${PYX_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
