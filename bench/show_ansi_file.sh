#!/usr/bin/env bash
# The screen-file display against cat: a 1 MiB ANSI screen file shown to a
# caller on a socketpair (the door's FOSSIL port on "fd:3", drawn on the
# local screen as well), beside `cat` of the same file into a socketpair, in
# the same hyperfine run; each program's start-up is part of its time. Twice:
# headless, and with the mirror on (the sysop's screen in a tmux pane of
# its own, taken over at the start and drawn at the end, as the door's).
# The figure is the ratio of the best times (the machine is shared; the
# medians are printed too). Goal: at most 4 times cat. Results in
# bench/README.md.
#
#   bench/show_ansi_file.sh [build-dir]     (default build/plain; RUNS=100)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/plain}")
runs=${RUNS:-100}
cmake --build "$build" --target socketpair_run show_ansi_file >/dev/null
run="$build/bench/socketpair_run"
show="$build/bench/show_ansi_file"
work=$(mktemp -d)
tmux_socket="$work/tmux"
trap 'tmux -S "$tmux_socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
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

# hyperfine's results as "best ms, median ms" for both, then the ratios.
report() {
  python3 - "$1" "$2" <<'PY'
import json, sys
cat, show = json.load(open(sys.argv[2]))['results']
best = lambda r: min(r['times']) * 1000
print('%-9s cat best %.1f ms (median %.1f)   ShowAnsiFile best %.1f ms (median %.1f)   ratio %.1f (medians %.1f)'
      % (sys.argv[1], best(cat), cat['median'] * 1000, best(show), show['median'] * 1000,
         best(show) / best(cat), show['median'] / cat['median']))
PY
}

hyperfine -N --warmup 5 --runs "$runs" --export-json "$work/headless.json" \
  -n cat "$run 1 cat $file" -n ShowAnsiFile "$run 3 $show $file" >/dev/null
report headless "$work/headless.json"

# With the mirror: hyperfine runs in an 80 x 25 tmux pane, the controlling
# terminal of both programs; the door draws its local screen there.
if command -v tmux >/dev/null; then
  tmux -S "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 \
    "hyperfine -N --warmup 5 --runs $runs --export-json $work/mirror.json \
       -n cat '$run 1 cat $file' -n ShowAnsiFile '$run 3 $show --mirror $file' \
       >$work/mirror.log 2>&1; tmux -S $tmux_socket wait-for -S done"
  tmux -S "$tmux_socket" wait-for done
  [ -s "$work/mirror.json" ] || { cat "$work/mirror.log" >&2; exit 1; }
  report mirror "$work/mirror.json"
else
  echo "mirror: tmux is not installed" >&2
fi
