#!/usr/bin/env bash
# Runs every fuzz target for a fixed number of seconds over its seed corpus and its regression
# cases (tests/fuzz/corpus/<target>/), several targets at a time. New inputs go to a scratch
# folder, not into the tree; a crashing input is left as build/fuzz/<target>-crash-*.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
parallel=${FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}

run_one() {
  local bin=$1 name scratch seeds rc
  name=$(basename "$bin")
  seeds=tests/fuzz/corpus/$name
  scratch=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$scratch"/ 2>/dev/null
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="build/fuzz/$name-" "$scratch" >"build/fuzz/$name.log" 2>&1
  rc=$?
  rm -rf "$scratch"
  if [ $rc -ne 0 ]; then
    echo "FAILED: $name (build/fuzz/$name.log)"
    tail -30 "build/fuzz/$name.log"
    return 1
  fi
  echo "ok: $name (${seconds}s)"
}

pids=()
status=0
for bin in build/fuzz/tests/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  run_one "$bin" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
