#pragma once
// The rumour picker: one random line of the store, positioned and coloured,
// into an ANSI file.

namespace rumour {

// Runs the picker with the program's arguments (argv[0] is the program).
// Returns the exit code; an I/O error ends the program with the run-time
// error line and its DOS error number.
int RunVivazu(int argc, const char* const* argv);

}  // namespace rumour
