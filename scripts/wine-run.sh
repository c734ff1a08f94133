#!/usr/bin/env bash
# Runs one Windows console program under Wine in a private prefix and returns its exit code.
set -euo pipefail
source "$(dirname "$0")/wine-env.sh"
run=$(mktemp -d /tmp/kestrin-wine.XXXXXX)
trap 'WINEPREFIX="$run/prefix" wineserver -k 2>/dev/null || true; rm -rf "$run"' EXIT
kestrin_wine_prefix "$run/prefix"
export WINEPREFIX="$run/prefix"
wineserver -p
wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
set +e
wine64 "$@" </dev/null
rc=$?
set -e
exit $rc
