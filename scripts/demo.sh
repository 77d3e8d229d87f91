#!/usr/bin/env bash
# The main job: installs what is needed, builds, starts a factory-fresh simulated R/W on
# loopback (line timing on, so the update takes as long as on a real R/W) and updates it with
# PYXFWUpdateLAN --auto, which runs without a window.
# Prints the log and the R/W's versions before and after; exits with the updater's code
# (0 OK, 1 NG, 2 R/W not found). It builds only the two programs and the simulator (the test
# command, scripts/test.sh, builds everything) and prints how long the update itself took.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
echo "== Building the two programs and the simulated R/W"
PYX_BUILD_TARGETS="PYXFWUpdateLAN PYXCHIPFWUpdateLAN pyx-rw-sim" "$root/scripts/build.sh"
build="${PYX_BUILD_DIR:-$root/build}"
sim="$build/sim/pyx-rw-sim"
updater="$build/updater/PYXFWUpdateLAN"
addr="${PYX_DEMO_ADDR:-127.0.0.2}"

work="$(mktemp -d "${TMPDIR:-/tmp}/pyx-demo.XXXXXX")"
state="$work/rw-state"
simlog="$work/pyx-rw-sim.log"
simpid=""
cleanup() {
    if [ -n "$simpid" ]; then kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# The simulator's own view of every exchange goes to its log file, for a look afterwards.
"$sim" --state "$state" --addr "$addr" --verbose >"$simlog" 2>&1 &
simpid=$!
for _ in $(seq 1 100); do
    grep -q "^pyx-rw-sim: R/W at" "$simlog" 2>/dev/null && break
    kill -0 "$simpid" 2>/dev/null || { cat "$simlog"; echo "pyx-rw-sim did not start"; exit 2; }
    sleep 0.1
done
echo "== The simulated R/W, factory-fresh:"
"$sim" --state "$state" --inspect | grep -E '^(rom_version|chip_version|app_intact|chip_intact):'

# The updater is copied beside its own work folder, as a field engineer would unpack it.
mkdir -p "$work/PYX"
cp "$updater" "$work/PYX/PYXFWUpdateLAN"
echo
echo "== PYXFWUpdateLAN --auto --addr $addr"
set +e
started=$EPOCHREALTIME
"$work/PYX/PYXFWUpdateLAN" --auto --addr "$addr" --log-file "$work/update.log"
rc=$?
ended=$EPOCHREALTIME
set -e

echo
echo "== The simulated R/W afterwards:"
"$sim" --state "$state" --inspect | grep -E '^(rom_version|chip_version|app_intact|chip_intact):'
case "$rc" in
    0) echo "verdict: OK (exit 0)" ;;
    1) echo "verdict: NG (exit 1)" ;;
    *) echo "R/W not found or bad arguments (exit $rc)" ;;
esac
# Microseconds of the two time stamps, without a floating-point tool.
us() { local s="${1%[.,]*}" f="${1#*[.,]}"; echo $((s * 1000000 + 10#$f)); }
tenths=$((($(us "$ended") - $(us "$started") + 50000) / 100000))
echo "the update took $((tenths / 10)).$((tenths % 10)) s (from starting PYXFWUpdateLAN to its end)"
echo "(update log: $work/update.log; simulated R/W log: $simlog)"
exit "$rc"
