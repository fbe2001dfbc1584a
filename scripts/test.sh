#!/usr/bin/env bash
# Builds everything twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer), runs the whole suite in both, then runs every
# fuzz target for a short, bounded time. Any failure exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check_layers.py  # the layers of docs/architecture.md's table
fuzz_seconds=${FUZZ_SECONDS:-20}
jobs=$(nproc)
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
# The fuzz targets run side by side, half the processors at a time: each is
# bounded by its own time, so the whole run takes a few rounds of it.
fuzz_jobs=$(( jobs / 2 )); [ "$fuzz_jobs" -ge 1 ] || fuzz_jobs=1
# What the targets' code logs goes to a file in the build tree, never to the
# machine's syslog.
export RUMOUR_LOG="$PWD/build/fuzz/error.log"
[ "$fuzz_jobs" -le 8 ] || fuzz_jobs=8
run_fuzzer() {
  local target=$1 dict=$2 name log
  name=$(basename "$target")
  log="build/fuzz/$name.log"
  mkdir -p "build/fuzz/corpus/$name"
  local args=(-max_total_time="$fuzz_seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048)
  [ -n "$dict" ] && args+=(-dict="$dict")
  if "$target" "${args[@]}" "build/fuzz/corpus/$name" 2>"$log"; then
    echo "fuzzed $name for ${fuzz_seconds}s"
  else
    echo "fuzz target $name FAILED:"; tail -n 40 "$log"; touch "build/fuzz/$name.failed"
  fi
}
rm -f build/fuzz/*.failed
while IFS='|' read -r target dict; do
  [ -n "$target" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$fuzz_jobs" ]; do wait -n || true; done
  run_fuzzer "$target" "$dict" &
done < build/fuzz/fuzz-targets.txt
wait
if compgen -G "build/fuzz/*.failed" >/dev/null; then exit 1; fi
echo "all tests passed"
