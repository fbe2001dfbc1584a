#!/usr/bin/env bash
# VIVAZU.PEX run by pexhost against vivazu on the same 1,000,000-line store
# (about 100 MB), in the same hyperfine run: median and best times and the
# ratio of the plug-in's median to vivazu's (the figure; goal at most 25).
# The plug-in reads every character through the host's file calls, so this
# measures what one host call costs. Where the pick falls is random, so the
# plug-in reads between one and two times the store a run.
#
#   bench/vivazu_pex_pick.sh [build-dir]     (default build/plain; RUNS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/rumour/vivazu" "$work/"
python3 - "$work/VIVAZU.DAT" <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    for i in range(1000000):
        f.write(b'rumour %07d: the sysop keeps a second modem under the floor of the '
                b'back room at night, they say\r\n' % i)
PY
# hyperfine gives both programs /dev/null as input: pexhost's caller is
# silent and VIVAZU.PEX never reads from it.
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  "$work/vivazu 1 1 7 $work/out.ans" \
  "$build/pex/runner/pexhost --system $work/ $build/pex/plugins/VIVAZU.PEX 1 1 7 $work/pex.ans" \
  >/dev/null 2>"$work/hyperfine.log" || { cat "$work/hyperfine.log" >&2; exit 1; }
python3 - "$work/times.json" <<'PY'
import json, sys
vivazu, pex = json.load(open(sys.argv[1]))['results']
print('vivazu %.1f ms (best %.1f)   VIVAZU.PEX %.0f ms (best %.0f)   ratio %.1f'
      % (vivazu['median'] * 1000, min(vivazu['times']) * 1000, pex['median'] * 1000,
         min(pex['times']) * 1000, pex['median'] / vivazu['median']))
PY
