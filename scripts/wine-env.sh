# Sourced by the Windows stages: wine's environment for a Windows folder of the stage's own under
# the build folder, never a window, and one wine server for the whole stage. Left to itself the
# server exits a few seconds after its last program, and a test program that starts just then
# loses its connection to it. Its system programs are started here, with no output to hold
# open: started by the first test program, they would keep that program's output pipe open,
# and CTest would wait on it.
#     start_wine BUILD_FOLDER
start_wine() {
    export WINEPREFIX="$1/wine"
    export WINEDEBUG=-all
    export WINEARCH=win64
    # No Mono or Gecko download prompt at the first start; no display to open windows on.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Preparing wine's Windows folder in $WINEPREFIX"
        wineboot --init >/dev/null 2>&1 || true
        wineserver -w
    fi
    wineserver -p
    trap 'wineserver -k 2>/dev/null' EXIT
    wineboot >/dev/null 2>&1 </dev/null
    # The desktop process too: a program's first call into the window system (libgcrypt's
    # entropy poll makes some) starts it, and it would then hold that program's output open
    # until the server ends.
    setsid wine explorer.exe /desktop >/dev/null 2>&1 </dev/null &
}
