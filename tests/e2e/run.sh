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
  for f in *.py; do case "$f" in harness.py|screenshots.py|*_check.py) ;; *) suites+=("$f") ;; esac; done
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Side by side, but not more suites at once than twice the processors (each runs Wine, Xvfb and
# handsim): on a small machine a crowd of them starves every one of the program's waits.
# KESTRIN_E2E_JOBS sets another limit.
jobs_max=${KESTRIN_E2E_JOBS:-$(( $(nproc) * 2 > 4 ? $(nproc) * 2 : 4 ))}
slot=0
for s in "${suites[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  # Each suite picks its ports from a slice of its own (harness.free_port).
  ( KESTRIN_E2E_SLOT=$slot python3 -m unittest -v "${s%.py}" >"$logs/${s%.py}.log" 2>&1
    echo $? >"$logs/${s%.py}.rc" ) &
  slot=$((slot + 1))
done
wait
failed=0
flaky=0
for i in "${!suites[@]}"; do
  s=${suites[$i]%.py}
  if [ "$(cat "$logs/$s.rc")" = 0 ]; then
    echo "--- ${suites[$i]}: passed"
    cat "$logs/$s.log"
    continue
  fi
  echo "--- ${suites[$i]}: FAILED"
  cat "$logs/$s.log"
  # A failed case fails the run. The failed cases run once more on their own only to tell the
  # reader which kind of failure it is: one that passes then is flaky (a wait on time instead of on
  # the event that proves the state, to be mended), one that fails again is plainly broken.
  failed=1
  cases=$(grep -E '^(FAIL|ERROR): ' "$logs/$s.log" | sed -E 's/^[A-Z]+: [^ ]+ \(([^)]+)\).*/\1/' | sort -u)
  [ -n "$cases" ] || continue
  echo "--- ${suites[$i]}: running the failed cases again on their own:" $cases
  # shellcheck disable=SC2086
  if python3 -m unittest -v $cases >"$logs/$s.retry.log" 2>&1; then
    echo "!!! ${suites[$i]}: FLAKY: these cases failed, then passed on their own: $cases"
    flaky=1
  else
    echo "--- ${suites[$i]}: FAILED again"
  fi
  cat "$logs/$s.retry.log"
done
if [ "$flaky" = 1 ]; then echo "!!! some cases failed and then passed on their own: see FLAKY above"; fi
exit $failed
