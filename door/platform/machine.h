#pragma once
// The machine's own services over Linux: the sysop's terminal as screen and
// keyboard, the caller's lines on the FOSSIL driver, the local clock, waits
// and program execution. A program's main installs them; nothing else does,
// so a unit test only ever meets the services it installed itself.

#include <functional>
#include <string>

#include "door/platform/console_protocol.h"
#include "line/line_setting.h"

namespace pc {

// Builds the Linux machine and installs its services for the interrupt
// numbers it serves (10h, 14h, 15h, 21h, 2Fh). Once only: the machine lives
// to the very end of the program. Its screen and keyboard are TheTerminal();
// install the machine before starting the terminal, which asks it which
// lines the ports would open. It acts on the signals the main's end notes
// (runtime/program_end.h): SIGHUP, SIGTERM.
void InstallLinuxMachine();

// The machine's exit steps, for the main to list (runtime/program_end.h)
// in this order, the door's exit report between the first and the second:
// What the door sent last still reaches the caller, however it ends; a
// hang-up not acted on yet is, so the end's lines tell of it. Nothing
// before a caller's line opened.
void FlushLinesAtExit();
// The door's own terminal put back, and what the sysop missed told.
void EndTerminal();
// An attached console told of the end with the exit code; last, so that it
// sees the door's very last screen and the exit screens' lines.
void EndConsole();

// Tells the machine's FOSSIL driver that a 0-based port's line is the one
// the board handed over (DOOR32.SYS's handle, telnet already negotiated by
// the board; or standard input and output). FOSSIL_COM<n>, when set, still
// names the line. Without a machine it does nothing.
void HandOverLine(int port, line::InheritedHandle handed_over);

// Listens for a sysop's console for `node` (console_server.h): `info` gives
// the node's line for `murmel --nodes`. The listening socket joins the
// door's wait and is removed at every end. Gives whether it listens.
bool ListenForConsole(int node, std::function<NodeInfo()> info);

// The setting a 0-based port's line is opened with ("fd:5,telnet",
// "stdio", a device), "none" when the port has none.
std::string PortLineName(int port);

// Whether a 0-based port's open line maps the caller's UTF-8 to code page
// 437 itself; false without a machine or a line.
bool PortMapsUtf8(int port);

}  // namespace pc
