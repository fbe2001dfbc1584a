#!/usr/bin/env bash
# Builds everything twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer), runs the whole suite in both, then runs every
# fuzz target for a short, bounded time. Any failure exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check_include_cycles.py  # the layers stay one-way (docs/architecture.md)
scripts/deps.sh
fuzz_seconds=${FUZZ_SECONDS:-20}
jobs=$(nproc)
second_runs=()

# Runs a build's whole suite once. A whole-program test (label "program")
# drives real terminals and clocks; one that fails gets a second run and is
# named at the end. A unit test that fails fails the script: it has no
# machine to race with.
run_suite() {
  local build=$1
  ctest --test-dir "$build" --output-on-failure --timeout 300 -j"$jobs" && return 0
  local failed program unit=() again=()
  failed=$(cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log")
  program=$(ctest --test-dir "$build" -N -L program | sed -n 's/^ *Test *#[0-9]*: //p')
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    if grep -qxF -- "$name" <<<"$program"; then again+=("$name"); else unit+=("$name"); fi
  done <<<"$failed"
  if [ ${#unit[@]} -gt 0 ]; then
    printf 'unit test failed in %s (unit tests get no second run): %s\n' "$build" "${unit[*]}"
    exit 1
  fi
  for name in "${again[@]}"; do second_runs+=("$build: $name"); done
  ctest --test-dir "$build" --output-on-failure --timeout 300 --rerun-failed
}

for kind in plain asan; do
  flags=(-DRUMOUR_WERROR=ON)
  [ "$kind" = asan ] && flags+=(-DRUMOUR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  [ "$kind" = plain ] && flags+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  cmake -S . -B "build/$kind" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "build/$kind"
  run_suite "build/$kind"
done

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DRUMOUR_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz --target fuzzers
while IFS='|' read -r target dict; do
  [ -n "$target" ] || continue
  corpus="build/fuzz/corpus/$(basename "$target")"
  mkdir -p "$corpus"
  echo "fuzzing $(basename "$target") for ${fuzz_seconds}s"
  args=(-max_total_time="$fuzz_seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048)
  [ -n "$dict" ] && args+=(-dict="$dict")
  "$target" "${args[@]}" "$corpus" 2>"build/fuzz/$(basename "$target").log" || {
    tail -n 40 "build/fuzz/$(basename "$target").log"; exit 1; }
done < build/fuzz/fuzz-targets.txt
if [ ${#second_runs[@]} -gt 0 ]; then
  echo "whole-program tests that passed only on a second run:"
  printf '  %s\n' "${second_runs[@]}"
fi
echo "all tests passed"
