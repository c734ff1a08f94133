#!/usr/bin/env bash
# Runs every fuzz target for a fixed number of seconds over its seed corpus and its regression
# cases (tests/fuzz/corpus/<target>/). New inputs go to a scratch folder, not into the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
status=0
for bin in build/fuzz/tests/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  seeds=tests/fuzz/corpus/$name
  scratch=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$scratch"/ 2>/dev/null || true
  echo "fuzz $name for ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="build/fuzz/$name-" "$scratch" >"build/fuzz/$name.log" 2>&1; then
    echo "FAILED: $name (see build/fuzz/$name.log)"; tail -30 "build/fuzz/$name.log"; status=1
  fi
  rm -rf "$scratch"
done
exit $status
