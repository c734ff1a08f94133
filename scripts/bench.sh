#!/usr/bin/env bash
# Builds the Release preset and runs every benchmark (or those named: scripts/bench.sh scale_reduce).
# Each benchmark measures its own baseline in the same run and prints its figures as ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native-release >/dev/null
cmake --build build/native-release -j"$(nproc)" >/dev/null
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in bench/*_bench.cpp; do names+=("$(basename "$f" _bench.cpp)"); done
fi
for n in "${names[@]}"; do
  bin=$(find build/native-release -type f -name "${n}_bench" -perm -u+x | head -n 1)
  [ -n "$bin" ] || { echo "no benchmark named $n" >&2; exit 2; }
  printf '\n== %s\n' "$n"
  "$bin"
done
