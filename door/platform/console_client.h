#pragma once
// The sysop's console: `murmel --nodes` lists the nodes that doors run on,
// `murmel --attach N` shows node N's sysop screen in the sysop's terminal
// and sends the sysop's keys there, as if typed at the door's own keyboard.
// Ctrl-] detaches; the call goes on. Both find the doors in the run
// directory (run_directory.h).

#include <string>

namespace pc {

// Prints one line per running node, or that none runs; gives the exit code.
int ListNodes();

// Attaches to `node` until the sysop detaches (Ctrl-]) or the door ends;
// `take_over` lets go of a console attached before. Gives the exit code.
int AttachConsole(int node, bool take_over);

// The key that detaches (Ctrl-], as telnet's escape).
inline constexpr unsigned char kDetachKey = 0x1D;

}  // namespace pc
