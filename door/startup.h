#pragma once
// The door's start-up: the door's hooks, command line, drop files, FOSSIL,
// adapter, board and screen. Start-up is the top of the door's units: it
// fills the door state and the hooks, through which the lower units reach
// the higher ones.

#include <string>
#include <string_view>
#include <vector>

#include "door/board_call.h"
#include "door/platform/callers_line.h"
#include "line/line_setting.h"

namespace door {

// The command-line parameters (without the program name), as DOS gave them.
void SetParameters(std::vector<std::string> parameters);
const std::vector<std::string>& Parameters();

// Fills the door's hooks (DoorHooks) with the watch, the status bar, the
// sysop's keys and the output. Start-up does so first.
void InstallDoorHooks();
void DoorStartup();
// Reads the call's drop files from DropPath: EXITINFO.BBS with the DORINFO
// file (unless a port was given), else DOOR32.SYS, DOOR.SYS or DORINFO
// alone (TakeBoardCall); left-overs of an earlier call are ignored and
// logged. Ends the door when none describes the call.
void ReadDropFiles();

// Tells the FOSSIL driver that a 0-based port's line is the one the board
// handed over: a descriptor (telnet: the board negotiated already), or
// standard input and output; the driver opens it unless FOSSIL_COM<n> names
// another line. The program's main installs the machine's; without one
// nothing is handed over.
using LineHandOver = void (*)(int port, line::InheritedHandle handed_over);
void SetLineHandOver(LineHandOver hand_over);

// Takes the sysop's terminal over (pc::StartTerminal, which the program's
// main installs). Start-up calls it once the caller's line is known (opened,
// or none for a local call), and for the help screen: before that the door
// writes nothing but plain text to any terminal, which may be the caller's.
// Without one the door runs headless.
using TerminalStart = void (*)();
void SetTerminalStart(TerminalStart start);

// What a handle DOOR32.SYS names is in the door's process. The program's
// main installs the OS's; without one every handle counts as an open socket.
using DescriptorCheck = pc::DescriptorKind (*)(int descriptor);
void SetDescriptorCheck(DescriptorCheck check);

// Takes the node for a door started with "/N:auto", or for a call whose
// drop file names no node when the command line gave none: the lowest node
// that no running door has, or 0 with the reason in `error`. The program's
// main installs the run directory's; without one, and when it finds none,
// the door runs as node 1 (the log says why).
using FreeNodeFinder = int (*)(int most, std::string* error);
void SetFreeNodeFinder(FreeNodeFinder finder);

// Makes the call the door's: the record, the node (unless the command line
// gave one; the free one when the file names none), and the port and local
// flag (unless "/P" gave them), handing the board's line over for the port.
// A DOOR32.SYS with a usable handle hands that over; one with comm type 2
// whose handle is not open means the board gives the caller on standard
// input and output (it ran the door in a pseudo-terminal). Under Synchronet
// (its environment) every drop file whose line is not a usable socket (comm
// type 0, DOOR.SYS's or DORINFO's COM port) means standard input and output,
// and so does a DOOR32.SYS "local" call: a remote one there. An explicit
// FOSSIL_COM<n> always names the line and makes a DOOR32.SYS call remote.
// Any other line the door cannot use (an unknown comm type, a serial handle
// not open) is handed over as descriptor -1, so the port fails to open
// unless FOSSIL_COM<n> names a line.
void TakeBoardCall(const FoundBoardCall& found, bool node_given);

bool HasOption(std::string_view word);
[[noreturn]] void ShowHelpScreen();
void DetectMultitasker();
bool DetectEgaVga();

}  // namespace door
