#!/usr/bin/env bash
# Fails when a folder of the core includes a header of a folder above it. The layers, lowest
# first (folders of one layer may include each other):
#   platform -> config, commands -> display -> session -> input, skin, transfer, devicesetup,
#   capture -> app, brelt
# Folders outside the layers (tools/, tests/, bench/, modules/, res/) may include any of them.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A rank=(
  [platform]=0
  [config]=1 [commands]=1
  [display]=2
  [session]=3
  [input]=4 [skin]=4 [transfer]=4 [devicesetup]=4 [capture]=4
  [app]=5 [brelt]=5
)

status=0
for dir in "${!rank[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/^[^"]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"${rest#*:}")
    [ -n "${rank[$target]+x}" ] || continue
    if (( rank[$target] > rank[$dir] )); then
      echo "$file:$line: $dir/ must not include $target/ (a higher layer)" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$dir" \
             --include='*.h' --include='*.cpp' --include='*.inl' || true)
done
if (( status == 0 )); then echo "layers: no include runs upwards"; fi
exit $status
