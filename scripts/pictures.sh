#!/usr/bin/env bash
# Makes the README's pictures (docs/pictures/*.png) from the real windows: builds, then runs the
# picture tool under a virtual X server against pyx-rw-sim on 127.0.0.2. As root it runs in a
# network namespace of its own, so that it never meets another run's ports.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PYX_BUILD_DIR:-$root/build}"
out="$root/docs/pictures"

"$root/scripts/build.sh" >/dev/null
tool="$build/tests/ui/pyx_readme_pictures"
mkdir -p "$out"

run=(xvfb-run -a -s "-screen 0 1280x1024x24" "$tool" "$out")
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
    unshare -n bash -c 'ip link set lo up && exec "$@"' pictures "${run[@]}"
else
    env -u QT_QPA_PLATFORM "${run[@]}"
fi
