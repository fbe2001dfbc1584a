#!/usr/bin/env bash
# The screen-file display against cat: a 1 MB ANSI screen file shown to a
# caller on a socketpair (the door's FOSSIL port on "fd:3", drawn on the
# local screen as well), beside `cat` of the same file into a socketpair, in
# the same run. Goal: within 3 times of cat. Last result (bench/README.md):
# cat 2.6 ms, ShowAnsiFile 30.8 ms, 11.8 times (it was 1.65 s, ~570 times).
#
#   bench/show_ansi_file.sh [build-dir]     (default build/plain)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
cmake --build "$build" --target socketpair_run show_ansi_file >/dev/null
run="$build/bench/socketpair_run"
show="$build/bench/show_ansi_file"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/BIG.ANS"

# A screen file of our own: colour changes, cursor moves, line clears, CP437
# blocks and text, CR LF line ends, 1 MiB in all and no Ctrl-Z.
python3 - "$file" <<'PY'
import random, sys
random.seed(1)
out = bytearray()
words = [b"rumour", b"sysop", b"modem", b"\xdb\xdb\xb1\xb0", b"caller", b"\xfe", b"board"]
while len(out) < 1 << 20:
    out += b"\x1b[%d;%dH" % (random.randint(1, 24), random.randint(1, 60))
    out += b"\x1b[%d;%d;%dm" % (random.randint(0, 1), random.randint(30, 37), random.randint(40, 47))
    out += b" ".join(random.choice(words) for _ in range(random.randint(1, 8)))
    out += b"\x1b[K\r\n" if random.random() < 0.2 else b"\r\n"
open(sys.argv[1], "wb").write(bytes(out[: 1 << 20]))
PY

# The door finds its caller on descriptor 3; cat writes to its standard
# output. Both must deliver the whole file.
export FOSSIL_COM1=fd:3
for cmd in "cat $file" "$show $file"; do
  fd=3; [[ $cmd == cat* ]] && fd=1
  got=$(SOCKETPAIR_RUN_COUNT=1 $run $fd $cmd 2>&1 >/dev/null)
  [ "$got" = $((1 << 20)) ] || { echo "short delivery ($got bytes) for: $cmd" >&2; exit 1; }
done

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 3 \
    -n cat "$run 1 cat $file" \
    -n ShowAnsiFile "$run 3 $show $file"
else
  for cmd in "$run 1 cat $file" "$run 3 $show $file"; do
    /usr/bin/time -f "%e s %M KiB  $cmd" $cmd
  done
fi
