#!/usr/bin/env bash
# Fails when a folder of the core includes a header of a folder above it. The layers, lowest
# first (folders of one layer may include each other):
#   platform -> config, commands -> display -> session -> input, skin, transfer, devicesetup,
#   capture -> app, brelt
# Folders outside the layers (tools/, tests/, bench/, modules/, res/) may include any of them.
#
# What is checked is what the compiler opens: every source and header of a layered folder is run
# through the preprocessor's dependency output (-MM, with the project root as the include path as
# the build has it), and each header it names is resolved to its folder. So "../app/x.h",
# <app/x.h> and "app/x.h" count alike, and so does an include reached through another header.
# Files of the Windows shell (*_win.*) go through the mingw-w64 compiler when it is there.
#
# check-layers.sh [ROOT]: ROOT is the tree to check (default: this repository).
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

declare -A rank=(
  [platform]=0
  [config]=1 [commands]=1
  [display]=2
  [session]=3
  [input]=4 [skin]=4 [transfer]=4 [devicesetup]=4 [capture]=4
  [app]=5 [brelt]=5
)

native=${CXX:-g++}
windows=x86_64-w64-mingw32-g++-posix
command -v "$windows" >/dev/null 2>&1 || windows=$native

# One line per file: "FILE DEP DEP ...", the dependencies as the preprocessor found them.
deps_of() {
  local file=$1 cxx=$native
  case "$file" in *_win.*) cxx=$windows ;; esac
  local out
  # -MG: a header that is not on this machine (a Windows header natively) is named, not fatal.
  out=$("$cxx" -std=c++20 -x c++ -MM -MG -I. "$file" 2>/dev/null) || { echo "$file ?"; return; }
  # "target: dep dep \ ..." -> "file dep dep ..."
  echo "$file $(tr -d '\\\n' <<<"${out#*:}")"
}
export -f deps_of
export native windows

dirs=()
for dir in "${!rank[@]}"; do [ -d "$dir" ] && dirs+=("$dir"); done
mapfile -t files < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inl' \) | sort)

status=0
while read -r file list; do
  dir=${file%%/*}
  if [ "$list" = "?" ]; then
    echo "$file: the preprocessor could not read it" >&2
    status=1
    continue
  fi
  for dep in $list; do
    # Resolved against the file's folder first (a quoted include), then the root.
    rel=$(realpath -m --relative-to="$root" "$dep")
    case "$rel" in ../*|/*) continue ;; esac  # outside the tree: the system's
    target=${rel%%/*}
    [ "$target" != "$rel" ] || continue
    [ -n "${rank[$target]+x}" ] || continue
    if (( rank[$target] > rank[$dir] )); then
      echo "$file: $dir/ must not include $target/ (a higher layer): $rel" >&2
      status=1
    fi
  done
done < <(printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -I{} bash -c 'deps_of "$1"' _ {})
if (( status == 0 )); then echo "layers: no include runs upwards"; fi
exit $status
