#!/usr/bin/env bash
# scripts/run-suite.sh <build directory> [jobs]: runs a build's whole ctest
# suite once. A whole-program test (label "program") drives real terminals
# and clocks; one that fails gets a second run and is named on a line
# "second run: <build>: <test>", also appended to $SECOND_RUNS_FILE when set.
# A unit test that fails fails the run at once: it has no machine to race
# with, so it gets no second run.
set -euo pipefail
build=$1
jobs=${2:-$(nproc)}
ctest --test-dir "$build" --output-on-failure --timeout 300 -j"$jobs" && exit 0

failed=$(cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log")
program=$(ctest --test-dir "$build" -N -L program | sed -n 's/^ *Test *#[0-9]*: //p')
unit=()
again=()
while IFS= read -r name; do
  [ -n "$name" ] || continue
  if grep -qxF -- "$name" <<<"$program"; then again+=("$name"); else unit+=("$name"); fi
done <<<"$failed"
if [ ${#unit[@]} -gt 0 ]; then
  printf 'unit test failed in %s (unit tests get no second run): %s\n' "$build" "${unit[*]}"
  exit 1
fi
for name in "${again[@]}"; do
  echo "second run: $build: $name"
  [ -z "${SECOND_RUNS_FILE:-}" ] || echo "$build: $name" >>"$SECOND_RUNS_FILE"
done
ctest --test-dir "$build" --output-on-failure --timeout 300 --rerun-failed
