# Sourced by the build scripts: compiles through ccache when it is installed, with paths taken
# relative to the checkout, so that a second checkout (another branch, a fresh clone on the same
# machine) reuses what the first compiled. Sets the array compiler_cache to the CMake arguments.
compiler_cache=()
if command -v ccache >/dev/null 2>&1 && [ -z "${PYX_NO_CCACHE:-}" ]; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
    export CCACHE_NOHASHDIR=1
    compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
