#!/usr/bin/env bash
# Seed-swept updates without end: pyx-swarm from a random start seed for N seconds (default 600),
# each seed a whole update of a simulated R/W in virtual time with its advised recovery. Every
# seed that breaks an invariant is appended to tests/swarm/seeds.txt, which the normal tests
# replay; its replay command is printed with it.
#
#   scripts/swarm.sh [--seconds N] [--from SEED]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PYX_BUILD_DIR:-$root/build}"
seconds=600
from=""
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds="${2:?--seconds needs a number}"; shift 2 ;;
    --from) from="${2:?--from needs a seed}"; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) echo "swarm.sh: unexpected argument \"$1\"" >&2; exit 2 ;;
    esac
done
case "$seconds" in ''|*[!0-9]*) echo "swarm.sh: --seconds needs a whole number" >&2; exit 2 ;; esac
swarm="$build/tools/swarm/pyx-swarm"
if [ ! -x "$swarm" ]; then
    PYX_BUILD_TARGETS=pyx-swarm "$root/scripts/build.sh"
fi
if [ -z "$from" ]; then
    # A start far from the tests' fixed band, different on every run.
    from=$(( (RANDOM << 30 | RANDOM << 15 | RANDOM) + 1000000 ))
fi
echo "swarm.sh: pyx-swarm from seed $from for $seconds s, failing seeds into tests/swarm/seeds.txt"
exec "$swarm" --from "$from" --seconds "$seconds" --save "$root/tests/swarm/seeds.txt"
