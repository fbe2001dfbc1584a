#pragma once
// The door's own terminal against the signals that would leave it broken:
// a crash puts the terminal's modes back (and the colours and cursor) before
// the signal takes its course; a resize is noted for the next draw and wakes
// a waiting door. SIGHUP, SIGTERM and SIGINT end nothing at once: the
// machine's handlers take them (end_signals.h).

#include <termios.h>

namespace pc {

// From now on a crash restores `tty` to `modes`; installs the handlers
// (before ncurses, which then keeps its own out of the way).
void GuardTerminal(int tty, const termios& modes);
// The terminal was put back: a crash leaves it alone.
void UnguardTerminal();
// Whether the terminal was resized since the last call.
bool TakeResize();

}  // namespace pc
