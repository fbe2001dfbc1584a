#!/usr/bin/env bash
# The picker against one `wc -l` pass and `shuf -n 1` over the same store,
# a 1,000-line one and a 1,000,000-line one (about 100 MB), in the same
# hyperfine run: median times, the picker's ratio to `wc -l` (the figure;
# goal at most 1.2 on the large store), and the peak memory of each
# (/usr/bin/time -v, from the `time` package).
#
#   bench/vivazu_pick.sh [build-dir]     (default build/plain; RUNS=15)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
runs=${RUNS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident set size/ {print $6}'
}

printf '%-9s %7s | %10s %10s %10s | %6s | %11s %11s %11s\n' lines MB "vivazu ms" "wc -l ms" \
  "shuf ms" ratio "vivazu KiB" "wc -l KiB" "shuf KiB"
for lines in 1000 1000000; do
  dir="$work/$lines"
  mkdir -p "$dir"
  cp "$build/rumour/vivazu" "$dir/"
  python3 - "$dir/VIVAZU.DAT" "$lines" <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    for i in range(int(sys.argv[2])):
        f.write(b'rumour %07d: the sysop keeps a second modem under the floor of the '
                b'back room at night, they say\r\n' % i)
PY
  vivazu="$dir/vivazu 1 1 7 $dir/out.ans"
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$dir/times.json" \
    "$vivazu" "wc -l $dir/VIVAZU.DAT" "shuf -n 1 $dir/VIVAZU.DAT" >/dev/null 2>"$dir/hyperfine.log" ||
    { cat "$dir/hyperfine.log" >&2; exit 1; }
  # shellcheck disable=SC2086
  memory="$(peak_kib $vivazu) $(peak_kib wc -l "$dir/VIVAZU.DAT") $(peak_kib shuf -n 1 "$dir/VIVAZU.DAT")"
  python3 - "$dir/times.json" "$lines" "$(stat -c %s "$dir/VIVAZU.DAT")" $memory <<'PY'
import json, sys
medians = [r['median'] * 1000 for r in json.load(open(sys.argv[1]))['results']]
lines, size = int(sys.argv[2]), int(sys.argv[3])
print('%-9d %7.1f | %10.1f %10.1f %10.1f | %6.2f | %11s %11s %11s' % (
    lines, size / 1e6, *medians, medians[0] / medians[1], *sys.argv[4:7]))
PY
done
