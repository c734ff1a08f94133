#!/usr/bin/env bash
# Builds everything and runs every test: native unit tests under the sanitizers, the Windows build
# with its unit tests under Wine, the fuzz targets for a short fixed time, and the end-to-end tests.
# On a fresh Debian 12 machine run as root it first installs the packages it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev
  libbenchmark-dev pkg-config libswscale-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 fonts-wine xvfb xdotool x11-utils imagemagick python3 python3-pyftpdlib xclip
  nsis zip unzip p7zip-full
  iproute2 util-linux
  ffmpeg python3-pil python3-numpy
  libcap2 libpam0g libpam-modules libssl3 libwrap0)  # what the unpacked vsftpd needs
source scripts/packages.sh
kestrin_install_packages "${PACKAGES[@]}"
# The second real FTP server of the drop tests, unpacked rather than installed (see the script).
scripts/fetch-vsftpd.sh

step() { printf '\n== %s\n' "$*"; }

step "layers (no include runs upwards)"
scripts/check-layers.sh
tests/check_layers_test.sh

step "native build (Debug, sanitizers)"
cmake --preset native-debug >/dev/null
cmake --build build/native-debug -j"$JOBS"

step "Windows build (mingw-w64)"
cmake --preset mingw >/dev/null
cmake --build build/mingw -j"$JOBS"

step "release packages (installer and zip)"
scripts/release.sh

step "fuzz build (clang, libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j"$JOBS"

step "benchmark build (Release)"
cmake --preset native-release >/dev/null
cmake --build build/native-release -j"$JOBS"

step "native unit tests"
ctest --test-dir build/native-debug -j"$JOBS" --output-on-failure

step "unit tests under Wine"
source scripts/wine-env.sh
kestrin_wine_template
"$ROOT/scripts/wine-run.sh" "$ROOT/build/mingw/tests/kestrin_unit_tests.exe" --gtest_brief=1
"$ROOT/scripts/wine-run.sh" "$ROOT/build/mingw/handsim_tests.exe" --gtest_brief=1
"$ROOT/scripts/wine-run.sh" "$ROOT/build/mingw/rapisim_tests.exe" --gtest_brief=1

step "fuzz targets (${FUZZ_SECONDS}s each)"
"$ROOT/scripts/fuzz.sh" "$FUZZ_SECONDS"

if [ -x tests/e2e/run.sh ]; then
  step "end-to-end tests under Wine"
  tests/e2e/run.sh
fi

step "all tests passed"
