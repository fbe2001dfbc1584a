#!/usr/bin/env bash
# Builds the programs and sets up the sample board in build/board/, starts
# the door in local test mode when there is a terminal, then picks a rumour
# with vivazu and shows it in the terminal.
#
# The board's store (VIVAZU.DAT) and caller's record (EXITINFO.BBS) are kept
# when they exist, so rumours added on an earlier run stay; everything else
# comes fresh from examples/board/. To start afresh: rm -rf build/board
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/plain >/dev/null
board=build/board
mkdir -p "$board"
kept=()
for sample in examples/board/*; do
  name=$(basename "$sample")
  if [ -e "$board/$name" ] && { [ "$name" = VIVAZU.DAT ] || [ "$name" = EXITINFO.BBS ]; }; then
    kept+=("$name")
  else
    cp -r "$sample" "$board/"
  fi
done
if [ ${#kept[@]} -gt 0 ]; then
  echo "kept the board's ${kept[*]} from before (rm -rf $board to start afresh)" >&2
fi
# The kept record is this run's call, as new as the drop files copied beside
# it: the door takes a drop file far older than the others for a left-over.
if [ -e "$board/EXITINFO.BBS" ]; then touch "$board/EXITINFO.BBS"; fi
# The programs find their files in the directory they are started from, so
# links to the built programs make build/board their directory.
ln -sf ../plain/rumour/vivazu "$board/vivazu"
ln -sf ../plain/murmel/murmel "$board/murmel"
ln -sf ../plain/pex/runner/pexhost "$board/pexhost"
# Local test mode needs the sysop's terminal for its keys.
if { true </dev/tty; } 2>/dev/null; then
  (cd "$board" && ./murmel '!') || true
else
  echo "no terminal: the door's local test mode is skipped" >&2
fi
(cd "$board" && ./vivazu 10 5 14 RUMOUR.ANS)
# Show the picked rumour as a board would: CP437 turned into the terminal's
# UTF-8, then the terminal's colours reset.
printf '\033[2J'
iconv -f CP437 -t UTF-8 "$board/RUMOUR.ANS" 2>/dev/null || cat "$board/RUMOUR.ANS"
printf '\033[0m\033[7;1H'
