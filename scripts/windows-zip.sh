#!/usr/bin/env bash
# Makes the zip a Windows user unpacks and runs, pyx-firmupdate-VERSION-windows-x64.zip, from a
# Windows build (scripts/windows-programs.sh makes one in build-windows-qt/tree):
#     scripts/windows-zip.sh BUILD QT [OUT_DIR]
# with QT the Qt for Windows folder the build used. The zip holds one folder of the same name:
# PYXFWUpdateLAN.exe (carrying the chip updater), PYXCHIPFWUpdateLAN.exe, pyx-fwtool.exe,
# pyx-fleet.exe, the two window libraries, every DLL they import from Qt and the mingw run-time
# (followed through the DLLs' own imports, as a deployment tool does), the plugins Qt loads for
# them (the Windows platform, its style, the sound back-end), Qt's Japanese translation and the
# README; everything stripped. Prints the zip's path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
qt="$(cd "$2" && pwd)"
out="$(mkdir -p "${3:-$build}" && cd "${3:-$build}" && pwd)"
version="$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)$/\1/p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "windows-zip: $build is no configured build" >&2; exit 1; }
name="pyx-firmupdate-$version-windows-x64"
stage="$out/$name"
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage"

# Where an imported DLL may come from; one found nowhere here is the system's own.
dll_dirs=("$qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)
strip=x86_64-w64-mingw32-strip
objdump=x86_64-w64-mingw32-objdump

programs=(updater/PYXFWUpdateLAN.exe chipupdater/PYXCHIPFWUpdateLAN.exe tools/pyx-fwtool.exe
          updater/pyx-fleet.exe updater/pyxupdaterwindows.dll updater/pyxchipwindows.dll)
for p in "${programs[@]}"; do
    [ -f "$build/$p" ] || { echo "windows-zip: $build/$p is missing (build first)" >&2; exit 1; }
    cp "$build/$p" "$stage/"
done
for p in platforms/qwindows.dll styles/qwindowsvistastyle.dll multimedia/windowsmediaplugin.dll; do
    mkdir -p "$stage/$(dirname "$p")"
    cp "$qt/plugins/$p" "$stage/$p"
done

# Each file's imports, and theirs, until no new DLL turns up.
queue=("$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll)
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    while read -r dll; do
        key="${dll,,}"
        [ -z "${seen[$key]:-}" ] || continue
        seen[$key]=1
        for d in "${dll_dirs[@]}"; do
            if [ -f "$d/$dll" ]; then
                cp "$d/$dll" "$stage/$dll"
                queue+=("$stage/$dll")
                break
            fi
        done
    done < <("$objdump" -p "$file" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p')
done

mkdir -p "$stage/translations"
cp "$(sed -nE 's/^PYX_QT_TRANSLATION:FILEPATH=(.*)$/\1/p' "$build/CMakeCache.txt")" "$stage/translations/"
cp "$root/README.md" "$stage/README.md"
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r f; do "$strip" --strip-unneeded "$f"; done
(cd "$out" && zip -q -r -X "$name.zip" "$name")
rm -rf "$stage"
echo "$out/$name.zip"
