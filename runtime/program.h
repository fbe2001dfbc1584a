#pragma once
// What the DOS run time gave every program: its own directory, exit
// procedures, and the run-time error line.

#include <cstdint>
#include <string>

namespace rt {

// The environment setting that names the program directory for every
// program of the system.
inline constexpr char kHomeVariable[] = "RUMOUR_HOME";

// Remembers the name the program was started by (argv[0]) and the directory
// it was started in, for ProgramDirectory and ProgramName. Mains call it
// first; without it both fall back to the executable itself.
void RememberStartName(const char* start_name);

// The directory where the program finds its files, ending in "/"; empty when
// unknown. In this order: the directory in RUMOUR_HOME; the directory of the
// name the program was started by, when that name has a directory part and
// is the running executable (a symbolic link there is not followed, so a link
// in a board's directory makes that the program's directory); the directory
// of the executable itself. Where the last two give the executable's own
// directory and that is the package's programs directory, <root>/usr/bin,
// the store the package made, <root>/var/lib/rumour, takes its place.
std::string ProgramDirectory();
// The program's file name without its directory: that of the name it was
// started by, else that of the executable.
std::string ProgramName();
// The directory that really holds the running executable, links followed,
// ending in "/"; empty when unknown.
std::string ExecutableDirectory();

// For an executable directory (ending in "/") that is the package's programs
// directory under some root: the package's store under that root, ending in
// "/"; empty for any other directory.
std::string InstalledStoreDirectory(const std::string& executable_directory);

// The choice ProgramDirectory makes, from what it has looked up: the
// environment setting (empty when unset), the name the program was started
// by (empty when unknown or not the running executable), the directory it
// was started in and the executable's own path. Relative names count from
// the start directory.
std::string ChooseProgramDirectory(const std::string& home, const std::string& start_name,
                                   const std::string& start_directory,
                                   const std::string& executable);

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
