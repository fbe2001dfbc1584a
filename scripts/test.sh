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
# Whole-program tests that passed only on a second run, named at the end
# whether the script passes or not.
export SECOND_RUNS_FILE
SECOND_RUNS_FILE=$(mktemp)
name_second_runs() {
  if [ -s "$SECOND_RUNS_FILE" ]; then
    echo "whole-program tests that passed only on a second run:"
    sed 's/^/  /' "$SECOND_RUNS_FILE"
  fi
  rm -f "$SECOND_RUNS_FILE"
}
trap name_second_runs EXIT

for kind in plain asan; do
  flags=(-DRUMOUR_WERROR=ON)
  [ "$kind" = asan ] && flags+=(-DRUMOUR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  [ "$kind" = plain ] && flags+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  cmake -S . -B "build/$kind" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "build/$kind"
  scripts/run-suite.sh "build/$kind" "$jobs"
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
echo "all tests passed"
