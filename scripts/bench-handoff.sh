#!/usr/bin/env bash
# The pointer hand-off's figures under Wine, each against a baseline of the same run:
#  1. pelto's hook procedure per event, called directly (against PostThreadMessageW alone), and
#     what its hooks add to each SendInput event (against the same events without hooks);
#  2. the time from an X motion to handsim receiving the motion with the pointer on the handset
#     (against the same motion reaching a plain window), median and 95th percentile.
# Builds what it needs (the mingw preset, handsim natively); HANDOFF_BENCH_ROUNDS sets the motions.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset mingw >/dev/null
cmake --build build/mingw -j8 --target kestrin pelto pelto_hook_bench kestrin_e2e_helper kestrin_click_counter >/dev/null
if [ ! -x build/native-debug/tools/handsim/handsim ] && [ ! -x build/native-release/tools/handsim/handsim ]; then
  cmake --preset native-release >/dev/null
  cmake --build build/native-release -j8 --target handsim >/dev/null
fi
source scripts/wine-env.sh
kestrin_wine_template

printf '\n== pelto hook procedure\n'
/usr/bin/python3 - <<'PY'
import os, subprocess, sys
sys.path.insert(0, 'tests/e2e')
import harness as h
d = h.Desktop('pelto-bench')
try:
    r = subprocess.run(['wine64', 'build/mingw/modules/pelto/pelto_hook_bench.exe', '50', '2000'], env=d.env,
                       capture_output=True, text=True, timeout=600)
    sys.stdout.write(r.stdout)
finally:
    d.close()
PY

printf '\n== X motion to handsim\n'
/usr/bin/python3 bench/handoff_latency.py
