#!/usr/bin/env bash
# scripts/check-layers.sh against a small tree of its own: an upward include fails in each of the
# forms a source can write it (relative, angle brackets, from the root, through another header),
# and includes that run downward or stay in their layer pass.
set -euo pipefail
cd "$(dirname "$0")/.."
check=$PWD/scripts/check-layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/session" "$tree/app" "$tree/display"
echo '#pragma once' >"$tree/app/layout.h"
echo '#pragma once' >"$tree/display/draw.h"
echo '#pragma once' >"$tree/session/wire.h"

expect() {  # expect pass|fail CONTENT-OF-session/wire.cpp
  printf '%s\n' "$2" >"$tree/session/wire.cpp"
  if "$check" "$tree" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$1" ]; then
    echo "check-layers: expected $1 for: $2" >&2
    exit 1
  fi
}

expect fail '#include "../app/layout.h"'
expect fail '#include <app/layout.h>'
expect fail '#include "app/layout.h"'
echo '#include "app/layout.h"' >"$tree/session/wire.h"
expect fail '#include "session/wire.h"'
echo '#pragma once' >"$tree/session/wire.h"
expect pass '#include "session/wire.h"
#include "display/draw.h"
#include "../display/draw.h"
#include <vector>'
echo "check-layers: every include form is seen"
