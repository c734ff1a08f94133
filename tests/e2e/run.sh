#!/usr/bin/env bash
# The end-to-end suites: kestrin.exe under Wine in a private Xvfb display against handsim on
# loopback. Expects the builds of scripts/test.sh (build/mingw for the program and the helper,
# build/native-debug for handsim); builds the native tool that computes expected pictures.
# Every suite (a *.py file here other than the harness) gets its own Wine prefix and X display,
# so the suites run side by side; KESTRIN_E2E_SUITES picks some of them.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/wine-env.sh
kestrin_wine_template

if [ -z "${KESTRIN_EXPECT:-}" ]; then
  cmake -S tests/e2e -B build/e2e-native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/e2e-native -j"$(nproc)" >/dev/null
fi

cd tests/e2e
if [ -n "${KESTRIN_E2E_SUITES:-}" ]; then
  read -r -a suites <<<"$KESTRIN_E2E_SUITES"
else
  suites=()
  for f in *.py; do case "$f" in harness.py|screenshots.py) ;; *) suites+=("$f") ;; esac; done
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for s in "${suites[@]}"; do
  python3 -m unittest -v "${s%.py}" >"$logs/${s%.py}.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!suites[@]}"; do
  if wait "${pids[$i]}"; then status=passed; else status=FAILED; failed=1; fi
  echo "--- ${suites[$i]}: $status"
  cat "$logs/${suites[$i]%.py}.log"
done
exit $failed
