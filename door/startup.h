#pragma once
// The door's start-up: command line, drop files, FOSSIL, adapter, board and
// screen.

#include <string>
#include <string_view>
#include <vector>

namespace door {

// The command-line parameters (without the program name), as DOS gave them.
void SetParameters(std::vector<std::string> parameters);
const std::vector<std::string>& Parameters();

void DoorStartup();
bool HasOption(std::string_view word);
[[noreturn]] void ShowHelpScreen();
void DetectMultitasker();
bool DetectEgaVga();

}  // namespace door
