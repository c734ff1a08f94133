#!/usr/bin/env bash
# The decode threads under Wine at 1440x3040 (bench/decode_split.py): serial, split and task-thread
# applies of payloads from a moving square to whole-screen motion, in the same run, 16 ms apart.
# Builds the program against the mingw build's libraries (scripts/test.sh builds them).
#   scripts/bench-decode-split.sh [ROUNDS] [CASE...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
cmake --preset mingw >/dev/null
cmake --build build/mingw -j8 --target kestrin_session >/dev/null
out=build/mingw/bench
mkdir -p "$out"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -DUNICODE -D_UNICODE -DNOMINMAX -D_WIN32_WINNT=0x0601 -I. \
  bench/decode_split_win.cpp -o "$out/decode_split_win.exe" -Lbuild/mingw \
  -lkestrin_session -lkestrin_display -lkestrin_platform -static
run=$(mktemp -d /tmp/kestrin-split.XXXXXX)
trap 'WINEPREFIX="$run/prefix" wineserver -k 2>/dev/null || true; rm -rf "$run"' EXIT
kestrin_wine_prefix "$run/prefix"
export WINEPREFIX="$run/prefix"
wineserver -p
wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
rounds=${1:-100}
shift || true
cases=${*:-square72 square288 square1152 motion10 motion25 motion100}
python3 bench/decode_split.py "$PWD/$out/decode_split_win.exe" "$run/prefix" 16 "$rounds" $cases
