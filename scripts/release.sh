#!/usr/bin/env bash
# Builds Kestrin for release and packs it: an installer (NSIS) and a portable zip, both written to
# build/release/out/, whose paths and sizes it prints at the end.
#
#   scripts/release.sh            from a clean clone (installs nsis and zip when run as root)
#
# What ships: kestrin.exe, the modules built from modules/ (gravo.dll, tamso.dll, pelto.dll) and
# the skins, Release, statically linked and stripped. Every shipped binary may import system DLLs
# only, and none of the test tools (handsim, the agent packages made from it, the simulated
# ActiveSync link, the test helpers) may be in either package: the script fails otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${KESTRIN_RELEASE_BUILD:-$ROOT/build/release}
JOBS=${JOBS:-$(nproc)}

PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis zip unzip p7zip-full)
source scripts/packages.sh
kestrin_install_packages "${PACKAGES[@]}"

fail() { echo "release: $*" >&2; exit 1; }

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" >/dev/null

VERSION=$(sed -n 's/^#define KESTRIN_VERSION_TEXT "\(.*\)"$/\1/p' "$BUILD/generated/kestrin_version.h")
[ -n "$VERSION" ] || fail "no version in $BUILD/generated/kestrin_version.h"

STAGE=$BUILD/stage/Kestrin
OUT=$BUILD/out
rm -rf "$BUILD/stage" "$OUT"
mkdir -p "$STAGE" "$OUT"

# The program and every module that has a folder in modules/.
cp "$BUILD/app/kestrin.exe" "$STAGE/"
for dir in modules/*/; do
  [ -f "$dir/CMakeLists.txt" ] || continue
  name=$(basename "$dir")
  dll=$(find "$BUILD" -name "$name.dll" -not -path '*/simulated-handset/*' -print -quit 2>/dev/null || true)
  [ -n "$dll" ] || fail "the module $name.dll was not built"
  cp "$dll" "$STAGE/"
done
mkdir -p "$STAGE/skins"
cp -r res/skins/. "$STAGE/skins/"
find "$STAGE/skins" -name '*.cmake' -delete  # the build's own file, not a skin's
for bin in "$STAGE"/*.exe "$STAGE"/*.dll; do
  [ -e "$bin" ] || continue
  x86_64-w64-mingw32-strip --strip-all "$bin"
done

# Imports: the system's DLLs only (no mingw runtime beside the program).
SYSTEM_DLLS='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|comctl32|comdlg32|ole32|oleaut32|ws2_32|crypt32|imm32|msimg32|windowscodecs|msvcrt|ucrtbase|vfw32|avifil32|msvfw32|mfplat|mfreadwrite|mf|mfuuid|propsys|uxtheme|winmm|version|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
for bin in "$STAGE"/*.exe "$STAGE"/*.dll; do
  [ -e "$bin" ] || continue
  while read -r dll; do
    lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
    [[ $lower =~ $SYSTEM_DLLS ]] || fail "$(basename "$bin") imports $dll, which is not a system DLL"
  done < <(x86_64-w64-mingw32-objdump -p "$bin" | sed -n 's/^\s*DLL Name: //p')
done

# Never shipped: the test world, and the build's own files.
NEVER_SHIPPED='(^|/)(rapi\.dll|rapisim[^/]*|handsim[^/]*|ag2003\.ex_|ag2005\.ex_|tarvo\.exe|[^/]*e2e[^/]*|[^/]*_tests?\.exe|[^/]*test[^/]*\.dll|[^/]*\.cmake|CMakeLists\.txt)$'
check_listing() {  # check_listing WHAT < list of paths
  local bad
  bad=$(grep -i -E "$NEVER_SHIPPED" || true)
  [ -z "$bad" ] || fail "$1 holds test tools or build files: $bad"
}
(cd "$STAGE" && find . -type f) | check_listing "the staged folder"

cp res/kestrin.ico "$BUILD/stage/kestrin.ico"
SETUP=$OUT/Kestrin-$VERSION-setup.exe
makensis -V2 -DVERSION="$VERSION" -DSTAGE="$STAGE" -DICON="$BUILD/stage/kestrin.ico" \
  -DOUTFILE="$SETUP" installer/kestrin.nsi >/dev/null
ZIP=$OUT/Kestrin-$VERSION-portable.zip
(cd "$BUILD/stage" && zip -q -r -X "$ZIP" Kestrin)

7z l -ba "$SETUP" | awk '{print $NF}' | check_listing "the installer"
unzip -Z1 "$ZIP" | check_listing "the zip"

for f in "$SETUP" "$ZIP"; do
  printf '%s\t%s bytes\n' "$f" "$(stat -c %s "$f")"
done
