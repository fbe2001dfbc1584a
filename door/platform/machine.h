#pragma once
// The machine's own services over Linux: the sysop's terminal as screen and
// keyboard, the caller's lines on the FOSSIL driver, the local clock, waits
// and program execution. A program's main installs them; nothing else does,
// so a unit test only ever meets the services it installed itself.

namespace pc {

// Builds the Linux machine and installs its services for the interrupt
// numbers it serves (10h, 14h, 15h, 21h, 2Fh). Once only: the machine lives
// to the very end of the program. Its screen and keyboard are TheTerminal();
// install the machine before starting the terminal, which asks it which
// lines the ports would open. It takes SIGHUP and SIGTERM (end_signals.h).
void InstallLinuxMachine();

}  // namespace pc
