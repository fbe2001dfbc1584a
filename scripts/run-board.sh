#!/usr/bin/env bash
# Builds the programs, installs them on a copy of the sample board in
# build/board/, starts the door in local test mode when it is built, then
# picks a rumour with vivazu and shows it in the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/plain >/dev/null
board=build/board
rm -rf "$board"
cp -r examples/board "$board"
cp build/plain/rumour/vivazu "$board/"
if [ -x build/plain/murmel/murmel ]; then
  cp build/plain/murmel/murmel "$board/"
  # Local test mode needs the sysop's terminal for its keys.
  if { true </dev/tty; } 2>/dev/null; then
    (cd "$board" && ./murmel !) || true
  else
    echo "no terminal: the door's local test mode is skipped" >&2
  fi
fi
(cd "$board" && ./vivazu 10 5 14 RUMOUR.ANS)
# Show the picked rumour as a board would: CP437 turned into the terminal's
# UTF-8, then the terminal's colours reset.
printf '\033[2J'
iconv -f CP437 -t UTF-8 "$board/RUMOUR.ANS" 2>/dev/null || cat "$board/RUMOUR.ANS"
printf '\033[0m\033[7;1H'
