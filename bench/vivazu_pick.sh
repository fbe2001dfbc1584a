#!/usr/bin/env bash
# The picker's memory does not grow with the store: peak memory of vivazu on
# a small and a large store, beside `shuf -n 1` (which holds the whole store)
# on the same files, and their run times with hyperfine.
#
#   bench/vivazu_pick.sh [build-dir]     (default build/plain)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for lines in 1000 2000000; do
  mkdir -p "$work/$lines"
  cp "$build/rumour/vivazu" "$work/$lines/"
  python3 -c "
import sys
with open('$work/$lines/VIVAZU.DAT', 'wb') as f:
    for i in range($lines):
        f.write(b'rumour number %d about the sysop and the modem under the floor\r\n' % i)
"
done
printf '%-10s %14s %14s\n' lines "vivazu KiB" "shuf -n1 KiB"
for lines in 1000 2000000; do
  dir="$work/$lines"
  v=$( { /usr/bin/time -f %M "$dir/vivazu" 1 1 7 "$dir/out.ans" >/dev/null; } 2>&1 )
  s=$( { /usr/bin/time -f %M shuf -n 1 "$dir/VIVAZU.DAT" >/dev/null; } 2>&1 )
  printf '%-10s %14s %14s\n' "$lines" "$v" "$s"
done
if command -v hyperfine >/dev/null; then
  dir="$work/2000000"
  hyperfine -N --warmup 2 "$dir/vivazu 1 1 7 $dir/out.ans" "shuf -n 1 $dir/VIVAZU.DAT"
fi
