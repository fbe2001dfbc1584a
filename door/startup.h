#pragma once
// The door's start-up: the door's hooks, command line, drop files, FOSSIL,
// adapter, board and screen. Start-up is the top of the door's units: it
// fills the door state and the hooks, through which the lower units reach
// the higher ones.

#include <string>
#include <string_view>
#include <vector>

namespace door {

// The command-line parameters (without the program name), as DOS gave them.
void SetParameters(std::vector<std::string> parameters);
const std::vector<std::string>& Parameters();

// Fills the door's hooks (DoorHooks) with the watch, the status bar, the
// sysop's keys and the output. Start-up does so first.
void InstallDoorHooks();
void DoorStartup();
// Reads the DORINFO file (unless a port was given) and EXITINFO.BBS from
// DropPath; ends the door when either cannot be opened.
void ReadDropFiles();
bool HasOption(std::string_view word);
[[noreturn]] void ShowHelpScreen();
void DetectMultitasker();
bool DetectEgaVga();

}  // namespace door
