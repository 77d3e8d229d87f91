#!/usr/bin/env bash
# The Windows stage: builds the Qt-free core (pyxcore, the engine, the simulated R/W's device
# model, the payload and key generators) and every test suite that needs no Qt for 64-bit
# Windows with mingw-w64 into build-windows/ (or $PYX_WINDOWS_BUILD_DIR), and runs the suites
# under wine. The last line counts the tests, "windows: N passed, N failed" (skipped tests count
# apart); the exit code is 0 only when every test ran and passed. Wine keeps its own Windows
# folder under the build folder and never opens a window; build and run that folder through this
# script, which sets wine's environment (the build runs the test programs too, to list their tests).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PYX_WINDOWS_BUILD_DIR:-$root/build-windows}"
. "$root/scripts/compiler-cache.sh"

mkdir -p "$build"
. "$root/scripts/wine-env.sh"
start_wine "$build"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PYX_BUILD_TYPE:-Release}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DPYX_CORE_ONLY=ON -DPYX_GTEST_SOURCE=/usr/src/googletest \
    "${compiler_cache[@]}" >/dev/null || exit 1
cmake --build "$build" --parallel "$(nproc)" || exit 1

log="$build/ctest.log"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 300) 2>&1 | tee "$log"

line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
[ -n "$line" ] || exit 1
failed="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")"
total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
skipped="$(grep -cE '^[[:space:]]+[0-9]+ - .*\((Skipped|Disabled)\)$' "$log")"
[ "$skipped" = 0 ] || echo "($skipped skipped, counted neither way)"
echo "windows: $((total - failed - skipped)) passed, $failed failed"
[ "$failed" = 0 ]
