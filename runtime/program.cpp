#include "runtime/program.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace rt {

namespace {

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, std::size_t(length));
}

ExitState exit_state;
ExitProcedure exit_procedure = nullptr;

}  // namespace

std::string ProgramDirectory() {
  std::string path = ExecutablePath();
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

std::string ProgramName() {
  std::string path = ExecutablePath();
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ExitState& CurrentExit() { return exit_state; }

ExitProcedure SetExitProcedure(ExitProcedure procedure) {
  ExitProcedure previous = exit_procedure;
  exit_procedure = procedure;
  return previous;
}

namespace {

[[noreturn]] void Finish() {
  // Each procedure may install another (usually the one it replaced).
  while (ExitProcedure procedure = exit_procedure) {
    exit_procedure = nullptr;
    procedure();
  }
  if (exit_state.has_failure) {
    std::printf("Runtime error %03d at %04X:%04X\r\n", exit_state.exit_code & 0xff,
                exit_state.failure_segment, exit_state.failure_offset);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(exit_state.exit_code & 0xff);
}

bool ending = false;

}  // namespace

void Halt(int code) {
  if (ending) {
    // An exit procedure halted again: keep the new code and finish the chain.
    exit_state.exit_code = code;
    exit_state.has_failure = false;
  } else {
    ending = true;
    exit_state = ExitState{code, false, 0, 0};
  }
  Finish();
}

void RunError(int code, uint16_t segment, uint16_t offset) {
  ending = true;
  exit_state = ExitState{code, true, segment, offset};
  Finish();
}

// The program's load address, so a failure location is the same on every run.
extern "C" char __executable_start;

void RunError(int code) {
  auto address = reinterpret_cast<uintptr_t>(__builtin_return_address(0)) -
                 reinterpret_cast<uintptr_t>(&__executable_start);
  RunError(code, uint16_t(address >> 16), uint16_t(address));
}

}  // namespace rt
