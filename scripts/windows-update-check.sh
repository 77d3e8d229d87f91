#!/usr/bin/env bash
# A whole unattended update by the Windows updater under wine against the Linux simulated R/W:
#     scripts/windows-update-check.sh APP_FOLDER PYX_RW_SIM WORK_FOLDER
# APP_FOLDER is the unpacked zip, PYX_RW_SIM the Linux simulator. The simulator (a factory-fresh
# R/W, --fast) stands at 127.0.0.2 on loopback; the updater runs from APP_FOLDER with nothing but
# the zip's own DLLs, writes out its chip updater and starts it under wine for the chip stage.
# Passes (exit 0) when the run says OK with exit code 0 after a chip stage, and the R/W then
# holds the versions and CRCs that `PYXFWUpdateLAN --carried` names. Wine's environment
# (WINEPREFIX and a running wine server) comes from the caller.
set -uo pipefail
app="$1"
sim="$2"
work="$3"
addr=127.0.0.2
rm -rf "$work" && mkdir -p "$work"
fail() { echo "windows update: $*"; exit 1; }

"$sim" --state "$work/state" --addr "$addr" --fast >"$work/sim.log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do
    grep -q "R/W at" "$work/sim.log" && break
    sleep 0.1
done
grep -q "R/W at $addr" "$work/sim.log" || fail "pyx-rw-sim did not start: $(cat "$work/sim.log")"

(cd "$app" && WINEPATH= timeout 300 wine PYXFWUpdateLAN.exe --auto --progress=json --addr "$addr" \
    --port 9004 >"$work/progress.json" 2>"$work/stderr.txt" </dev/null)
code=$?
kill "$sim_pid" && wait "$sim_pid" 2>/dev/null
trap - EXIT

verdict="$(grep '"event":"verdict"' "$work/progress.json" | tail -n 1)"
echo "windows update: exit code $code, $verdict"
[ "$code" = 0 ] || fail "the run ended with $code (stderr: $(head -c 2000 "$work/stderr.txt"))"
grep -q '"verdict":"OK"' <<<"$verdict" || fail "no OK verdict"
grep -q '"event":"stage","stage":"chip"' "$work/progress.json" || fail "no chip stage"
[ -f "$app/PYXCHIPFWUpdateLAN/PYXCHIPFWUpdateLAN.exe" ] || fail "the chip updater was not written out"

carried="$(cd "$app" && WINEPATH= wine PYXFWUpdateLAN.exe --carried </dev/null | tr -d '\r')"
held="$("$sim" --state "$work/state" --inspect)"
for key in rom_version rom_crc chip_version chip_crc; do
    want="$(sed -nE "s/^$key: (.*)$/\1/p" <<<"$carried")"
    have="$(sed -nE "s/^$key: (.*)$/\1/p" <<<"$held")"
    echo "windows update: $key carried $want, the R/W holds $have"
    [ -n "$want" ] && [ "$want" = "$have" ] || fail "$key differs"
done
