#pragma once
// The sysop's tools for the store: list the rumours as the pickers number
// them, remove some, add one, check it for torn lines, while doors and
// plug-ins go on appending.

#include <string_view>

namespace rumour {

// True for the words that start one of the tools: --list, --remove, --add,
// --check.
bool IsStoreTool(std::string_view word);

// Runs the tool that argv[1] names on VIVAZU.DAT in the program directory.
// Returns the exit code: 0 done, 1 the store could not be read or changed
// (the message on standard error, and a failed change in the error log), 2
// a command line the tool cannot use. --check instead returns 0 for a clean
// store, 1 when it found torn lines, 2 when it could not read the store.
int RunStoreTool(int argc, const char* const* argv);

}  // namespace rumour
