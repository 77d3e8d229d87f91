#!/usr/bin/env bash
# The package as a Debian user gets it. CPack makes the .deb and the .tar.gz from the build folder
# given as the argument. The .deb is installed with dpkg -i when this runs as root on a machine
# that does not have it yet (as CI runs), and removed again at the end; otherwise it is unpacked
# with dpkg -x into a folder of its own. The installed programs then update a simulated R/W
# started from the installed pyx-rw-sim:
#  - as a user who cannot write the programs' folder ("nobody" when this runs as root): the update
#    judges OK, the R/W holds what the updater carries, and the settings and the chip updater are
#    in that user's own folders;
#  - as root, who could write there: an installed program still puts nothing beside itself.
# The installed tools then answer --help, and pyx-fleet finds the updated R/W current.
set -euo pipefail

build="$(cd "$1" && pwd)"
package=pyx-firmupdate
programs=(PYXFWUpdateLAN PYXCHIPFWUpdateLAN pyx-fleet pyx-fwtool pyx-rw-sim)
modules=(lib/pyx-firmupdate/libpyxupdaterwindows.so lib/pyx-firmupdate/libpyxchipwindows.so)
shared=(applications/PYXFWUpdateLAN.desktop applications/PYXCHIPFWUpdateLAN.desktop
        icons/hicolor/scalable/apps/pyx-firmupdate.svg)
sim_addr=127.0.0.2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
is_root() { [ "$(id -u)" = 0 ]; }

work="$(mktemp -d "${TMPDIR:-/tmp}/pyx-package.XXXXXX")"
chmod 755 "$work" # the unprivileged user reaches its home and the unpacked programs through it
installed=""
sim_pid=""
bin_before=""
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
}
cleanup() {
    stop_sim
    if [ -n "$installed" ]; then
        dpkg --purge "$package" >/dev/null || echo "dpkg --purge failed" >&2
        # What a failed check may have left beside the installed programs.
        for f in PYXFWUpdateLAN.ini PYXCHIPFWUpdateLAN.ini; do
            grep -qx "$f" <<<"$bin_before" || rm -f "/usr/bin/$f"
        done
    fi
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# 1. The packages: the programs in bin/, the desktop entries and the icon in share/, the .deb's
#    dependencies the Qt libraries the programs link.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack did not make the packages"; }
debs=("$work"/out/"$package"_*.deb)
tgzs=("$work"/out/"$package"-*.tar.gz)
[ -f "${debs[0]}" ] || fail "no .deb made"
[ -f "${tgzs[0]}" ] || fail "no .tar.gz made"
deb="${debs[0]}"
in_deb="$(dpkg-deb -c "$deb" | awk '{print $NF}')"
in_tgz="$(tar tzf "${tgzs[0]}" | sed 's|^[^/]*/||')"
for p in "${programs[@]}"; do
    grep -qx "./usr/bin/$p" <<<"$in_deb" || fail ".deb: no /usr/bin/$p"
    grep -qx "bin/$p" <<<"$in_tgz" || fail ".tar.gz: no bin/$p"
done
for f in "${modules[@]}"; do
    grep -qx "./usr/$f" <<<"$in_deb" || fail ".deb: no /usr/$f"
    grep -qx "$f" <<<"$in_tgz" || fail ".tar.gz: no $f"
done
for f in "${shared[@]}"; do
    grep -qx "./usr/share/$f" <<<"$in_deb" || fail ".deb: no /usr/share/$f"
    grep -qx "share/$f" <<<"$in_tgz" || fail ".tar.gz: no share/$f"
done
# As Debian expects it: lintian finds no error and no warning (the overrides the package carries
# say why each tag they cover is none of its faults), and each program has its manual page, made
# from its --help, with the copyright file and the changelog beside the README.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian"; }
for f in copyright changelog.gz README.md; do
    grep -qx "./usr/share/doc/$package/$f" <<<"$in_deb" || fail ".deb: no /usr/share/doc/$package/$f"
done
dpkg-deb -x "$deb" "$work/pages"
for p in "${programs[@]}"; do
    page="$work/pages/usr/share/man/man1/$p.1.gz"
    [ -f "$page" ] || fail ".deb: no manual page of $p"
    synopsis="$("$work/pages/usr/bin/$p" --help | sed -n '/^SYNOPSIS$/{n;s/^ *//;p;q}')"
    [ -n "$synopsis" ] || fail "$p --help: no synopsis"
    zcat "$page" | grep -qF -- "$synopsis" || fail "the manual page of $p lacks: $synopsis"
done
rm -rf "$work/pages"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6core6 libqt6network6 libqt6widgets6 libqt6multimedia6 libqt6serialport6; do
    grep -qw "$lib" <<<"$depends" || fail ".deb does not depend on $lib: $depends"
done

# 2. Installed.
if is_root && ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
    installed=yes
    prefix=/usr
else
    dpkg -x "$deb" "$work/root"
    prefix="$work/root/usr"
    chmod a-w "$prefix/bin"
fi
bin="$prefix/bin"
for entry in "$prefix"/share/applications/PYX*.desktop; do # what the menus start is there
    exec_line="$(sed -n 's/^Exec=//p' "$entry" | head -n 1)"
    [ -x "$bin/${exec_line%% *}" ] || fail "$entry starts ${exec_line%% *}, not installed"
    grep -qx "Icon=pyx-firmupdate" "$entry" || fail "$entry: not the installed icon"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix"/share/applications/PYX*.desktop || fail "desktop entries"
fi
# What of this package is in bin/ (the system's bin/ holds other programs, which other packages may
# change meanwhile).
ours() { ls -A "$bin" | grep -i pyx || true; }
bin_before="$(ours)"

# 3. The simulated R/W, from the package; ready once it has said where it is.
mkfifo "$work/sim.out"
"$bin/pyx-rw-sim" --state "$work/rw" --addr "$sim_addr" --fast >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3<"$work/sim.out"
read -r -t 10 first <&3 || { cat "$work/sim.err"; fail "pyx-rw-sim did not start"; }
[[ "$first" == "pyx-rw-sim: R/W at"* ]] || fail "pyx-rw-sim: $first"

# One unattended update with the installed updater, in a clean environment with HOME as given,
# as the given user (none: this one). Sets out and rc.
update() {
    local home="$1" as_user=()
    shift
    [ $# -gt 0 ] && as_user=("$@")
    mkdir -p "$home"
    if [ ${#as_user[@]} -gt 0 ]; then chown 65534:65534 "$home"; fi
    rc=0
    out="$(cd "$home" && env -i HOME="$home" PATH="$bin:/usr/bin:/bin" LANG=C.UTF-8 \
        "${as_user[@]}" "$bin/PYXFWUpdateLAN" --auto --addr "$sim_addr" 2>&1)" || rc=$?
}
# The update judged OK and the R/W holds what the updater carries; its files are in the user's own
# folders under home, nothing new beside the programs.
judge() {
    local who="$1" home="$2"
    [ "$rc" = 0 ] || { echo "$out"; fail "$who: exit code $rc"; }
    grep -q "アップデートが正常に終了しました。" <<<"$out" || { echo "$out"; fail "$who: not OK"; }
    local inspect
    inspect="$("$bin/pyx-rw-sim" --state "$work/rw" --inspect)"
    # The versions and CRCs the updater carries (the lines about its signed manifest are its own).
    while IFS= read -r line; do
        grep -qxF "$line" <<<"$inspect" || fail "$who: the R/W does not hold $line: $inspect"
    done < <("$bin/PYXFWUpdateLAN" --carried | grep -E '^(rom_version|rom_crc|chip_version|chip_crc):')
    [ -f "$home/.config/OSKEVA/PYXFWUpdateLAN/PYXFWUpdateLAN.ini" ] ||
        fail "$who: no settings in $home/.config/OSKEVA/PYXFWUpdateLAN"
    [ -x "$home/.local/share/OSKEVA/PYXFWUpdateLAN/PYXCHIPFWUpdateLAN" ] ||
        fail "$who: no chip updater in $home/.local/share/OSKEVA/PYXFWUpdateLAN"
    [ "$(ours)" = "$bin_before" ] || fail "$who: files written beside the programs: $(ours)"
}

if is_root; then
    update "$work/nobody" setpriv --reuid=65534 --regid=65534 --clear-groups --
    judge "a user who cannot write $bin" "$work/nobody"
    update "$work/root-home"
    judge "root" "$work/root-home"
    home="$work/root-home"
else
    update "$work/user"
    judge "a user who cannot write $bin" "$work/user"
    home="$work/user"
fi
# The installed windowed programs load their windows and stay open (until `timeout` ends them),
# also the chip updater the updater wrote out to the user's folder, started there by hand.
windowed() {
    local who="$1" home="$2"
    shift 2
    local err rc=0
    err="$(cd "$home" && env -i HOME="$home" PATH="$bin:/usr/bin:/bin" LANG=C.UTF-8 \
        QT_QPA_PLATFORM=offscreen timeout 3 "$@" 2>&1 >/dev/null)" || rc=$?
    [ "$rc" = 124 ] || fail "$who ended by itself (exit code $rc): $err"
    ! grep -q "cannot be loaded" <<<"$err" || fail "$who: $err"
}
windowed "the installed updater" "$home" "$bin/PYXFWUpdateLAN"
windowed "the installed chip updater" "$home" "$bin/PYXCHIPFWUpdateLAN"
if [ -n "$installed" ]; then
    windowed "the chip updater written out" "$home" \
        "$home/.local/share/OSKEVA/PYXFWUpdateLAN/PYXCHIPFWUpdateLAN"
fi
# The tools from the package run too: each answers --help, and pyx-fleet, asking the updater
# beside it what is current, finds the updated R/W current.
for tool in pyx-fleet pyx-fwtool pyx-rw-sim; do
    "$bin/$tool" --help >/dev/null || fail "$tool --help"
done
scan="$(env -i HOME="$work" PATH="$bin:/usr/bin:/bin" "$bin/pyx-fleet" scan "$sim_addr" 2>&1)" ||
    fail "pyx-fleet scan: $scan"
grep -Eq "^$sim_addr +current " <<<"$scan" || fail "pyx-fleet scan: $scan"
stop_sim
exec 3<&-

# 4. Removed again: nothing of the package stays.
if [ -n "$installed" ]; then
    dpkg --purge "$package" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
    installed=""
    for p in "${programs[@]}"; do [ ! -e "/usr/bin/$p" ] || fail "/usr/bin/$p stays after removal"; done
fi
echo "package: made, installed, updated an R/W, removed"
