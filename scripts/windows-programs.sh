#!/usr/bin/env bash
# The Windows programs' stage: builds both programs, the tools and the suites that run on Windows
# for 64-bit Windows against Qt 6 for Windows (mingw-w64) into build-windows-qt/ (or
# $PYX_WINDOWS_QT_BUILD_DIR), runs the suites under wine, makes the zip a Windows user unpacks
# (scripts/windows-zip.sh), and from that zip, unpacked, runs a whole unattended update under
# wine against the Linux pyx-rw-sim of the normal build (build/, or $PYX_BUILD_DIR) on a
# loopback address, the chip stage included.
#
# Qt for Windows comes from PYX_QT_WINDOWS: its folder (qt6.4.2-mingw-w64/) or a .tgz of it,
# which is unpacked into the build folder. Without it the stage says so and that it did not run.
# The last line is "windows programs: N passed, N failed"; the exit code is 0 only when every
# test ran and passed. Run it as root inside a network namespace of its own (the test command
# does) or as a user whose loopback addresses 127.0.0.x are free.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PYX_WINDOWS_QT_BUILD_DIR:-$root/build-windows-qt}"
linux="${PYX_BUILD_DIR:-$root/build}"
qt_given="${PYX_QT_WINDOWS:-}"
if [ -z "$qt_given" ] || [ ! -e "$qt_given" ]; then
    echo "windows programs: did not run: no Qt for Windows given (PYX_QT_WINDOWS=${qt_given:-unset})."
    echo "  Set PYX_QT_WINDOWS to a qt6.4.2-mingw-w64 folder or its .tgz; README \"Windows\" says"
    echo "  how to build one (about 25 minutes on 2 cores), .ci/run takes ../shared/toolchains/."
    exit 0
fi
. "$root/scripts/compiler-cache.sh"
jobs="${PYX_JOBS:-$(nproc)}"
mkdir -p "$build"

# Qt for Windows, unpacked once per archive.
if [ -d "$qt_given" ]; then
    qt="$(cd "$qt_given" && pwd)"
else
    qt="$build/qt/qt6.4.2-mingw-w64"
    stamp="$build/qt/unpacked-from"
    given_id="$(stat -c '%n %s %Y' "$qt_given")"
    if [ ! -d "$qt" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$given_id" ]; then
        rm -rf "$build/qt" && mkdir -p "$build/qt"
        tar -xzf "$qt_given" -C "$build/qt" || { echo "windows programs: cannot unpack $qt_given"; exit 1; }
        echo "$given_id" > "$stamp"
    fi
fi

. "$root/scripts/wine-env.sh"
start_wine "$build"
# Qt's variables reach a Windows program under wine with the prefix WINE; the test programs'
# own QT_QPA_PLATFORM does not. QtTest prints to the debugger unless told otherwise.
export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
# The offscreen platform reads its fonts from one folder: the Japanese Gothic the windows are laid
# out for and a Latin sans, as a Windows PC has them (without, every text is measured in a
# stand-in font and the dialogs' fitting checks fail).
mkdir -p "$build/fonts"
ln -sf /usr/share/fonts/opentype/ipafont-gothic/*.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
    "$build/fonts/"
export WINEQT_QPA_FONTDIR="Z:$build/fonts"
runtime_path="$qt/bin;$(echo /usr/lib/gcc/x86_64-w64-mingw32/*-posix);/usr/x86_64-w64-mingw32/lib"

# The build runs its generators under wine; they and the test programs find the DLLs on WINEPATH.
WINEPATH="$runtime_path" cmake -S "$root" -B "$build/tree" -G Ninja \
    -DCMAKE_BUILD_TYPE="${PYX_BUILD_TYPE:-Release}" \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DQT_HOST_PATH=/usr \
    -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DPYX_GTEST_SOURCE=/usr/src/googletest \
    "${compiler_cache[@]}" >/dev/null || exit 1
WINEPATH="$runtime_path" cmake --build "$build/tree" --parallel "$jobs" || exit 1

# A test program that does not end under wine (a wine server that fell over on a busy machine) is
# run once more after its time-out; a failure is never rerun.
log="$build/ctest.log"
(cd "$build/tree" && WINEPATH="$runtime_path" ctest --output-on-failure --parallel "$jobs" \
    --timeout 90 --repeat after-timeout:2) 2>&1 | tee "$log"
line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
passed=0
failed=1 # the suites, until their summary is read
if [ -n "$line" ]; then
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")"
    total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
    passed=$((total - failed))
fi
check() { # check NAME COMMAND...: one more test of the stage
    if "${@:2}"; then
        echo "Passed: $1"
        passed=$((passed + 1))
    else
        echo "FAILED: $1"
        failed=$((failed + 1))
    fi
}

# The zip, unpacked into a fresh folder: what the remaining tests run, with no WINEPATH.
zip="$("$root/scripts/windows-zip.sh" "$build/tree" "$qt" "$build/zip")"
check "the zip is made" test -f "$zip"
run="$build/run"
rm -rf "$run" && mkdir -p "$run"
unzip -q "$zip" -d "$run"
app="$(echo "$run"/pyx-firmupdate-*-windows-x64)"
check "the whole update under wine" "$root/scripts/windows-update-check.sh" "$app" "$linux/sim/pyx-rw-sim" "$run/update"

# The main window and the TCP/IP dialog on the Windows platform of Qt, shown by wine on a virtual
# X display with the zip's DLLs and plugins, saved as pictures and their texts checked for
# characters drawn as boxes. Wine's desktop must know the display: the stage's wine server goes,
# and a new one starts on the display for this last check.
cp "$build/tree/tests/shell/pyx_window_grabs.exe" "$app/"
mkdir -p "$run/grabs"
grabs="$(winepath -w "$run/grabs")" # (any wine program would start a server off the display)
wineserver -k 2>/dev/null
wineserver -w
check "the windows shown and grabbed under wine with every glyph drawn" \
    env -u WINEQT_QPA_PLATFORM WINEPATH= xvfb-run -a -s "-screen 0 1280x1024x24" bash -c \
    'wineserver -p && wineboot </dev/null >/dev/null 2>&1; wine "$0" "$1"; code=$?; wineserver -k; exit $code' \
    "$app/pyx_window_grabs.exe" "$grabs"
echo "windows programs: $passed passed, $failed failed"
[ "$failed" = 0 ]
