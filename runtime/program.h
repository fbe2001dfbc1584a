#pragma once
// What the DOS run time gave every program: its own directory, exit
// procedures, and the run-time error line.

#include <cstdint>
#include <string>

namespace rt {

// The running program's own directory, ending in "/"; empty when unknown.
std::string ProgramDirectory();
// The running program's file name without its directory.
std::string ProgramName();

// The program's end, as the run time keeps it while exit procedures run.
struct ExitState {
  int exit_code = 0;
  // A run-time failure carries a location; a plain halt has none.
  bool has_failure = false;
  uint16_t failure_segment = 0;
  uint16_t failure_offset = 0;
};
ExitState& CurrentExit();

using ExitProcedure = void (*)();
// Installs `procedure` as the exit procedure and returns the one it replaces,
// which the new one may call to chain. At the end the run time calls the
// installed procedure, then whatever that one installed, until none is left.
ExitProcedure SetExitProcedure(ExitProcedure procedure);

// Ends the program with `code`: runs the exit procedures, then, when the end
// still carries a failure, writes "Runtime error NNN at SSSS:OOOO" to
// standard output, and exits with the exit code.
[[noreturn]] void Halt(int code);
// Ends the program with a run-time failure at the given location.
[[noreturn]] void RunError(int code, uint16_t segment, uint16_t offset);
// The same, with the location taken from the caller's return address.
[[noreturn]] void RunError(int code);

}  // namespace rt
