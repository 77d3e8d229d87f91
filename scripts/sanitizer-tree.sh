# Sourced by sanitize.sh and fuzz.sh: the one sanitizer build, build-asan/ (or
# $PYX_ASAN_BUILD_DIR), in which clang builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer: the test suites and, from the same objects, the libFuzzer targets
# (the libraries carry the fuzzer's coverage instrumentation; outside a fuzzer its hooks do
# nothing). -O1 with line tables: fast enough to fuzz and to run the suites, quick to compile,
# and every report still names its lines. GCC builds the normal tree, so two compilers see every
# line. Sets build to the folder; configure_sanitizer_tree configures it. $root must be set.
build="${PYX_ASAN_BUILD_DIR:-$root/build-asan}"
. "$root/scripts/compiler-cache.sh"
configure_sanitizer_tree() {
    # A tree configured for another compiler (GCC's sanitizer build of earlier versions) is
    # started anew: CMake cannot switch the compiler of a configured tree.
    if [ -f "$build/CMakeCache.txt" ] &&
        ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
        rm -rf "$build"
    fi
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DPYX_FUZZ=ON -DPYX_BUILD_TESTS=ON "${compiler_cache[@]}" >/dev/null
}
