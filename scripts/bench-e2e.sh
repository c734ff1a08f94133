#!/usr/bin/env bash
# The display benchmark under Wine: kestrin.exe against handsim animating at 60 frames a second at
# several screen sizes and zooms, beside the still screen in the same run (bench/e2e_display.py).
# Prints per case: frames sent and drawn per second, the CPU of the UI thread, of the whole
# kestrin.exe process (all its threads, from /proc) and of the wine server, each thread's share,
# the click's median and 95th percentile from X to handsim, and the view's own time from a pointer
# message to the return of its send (input-to-socket).
# Expects the builds of scripts/test.sh (build/mingw for the program and the helper,
# handsim is built here, Release). Arguments go to the driver, e.g.
#   scripts/bench-e2e.sh --sizes 1440x3040 --zooms 50
#   scripts/bench-e2e.sh --exe /other/build/app/kestrin.exe --label before
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
kestrin_wine_template
# handsim renders and encodes every frame of the largest screens itself: the Release build, so
# that it keeps up with 60 a second there and what is measured is Kestrin.
if [ -z "${KESTRIN_HANDSIM:-}" ]; then
  cmake --preset native-release >/dev/null
  cmake --build build/native-release -j8 --target handsim >/dev/null
  export KESTRIN_HANDSIM=$PWD/build/native-release/tools/handsim/handsim
fi
exec python3 bench/e2e_display.py "$@"
