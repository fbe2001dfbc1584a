#include "runtime/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/error_log.h"

namespace rt {

namespace {

// Where the package installs the programs and makes the board's store; the
// build names both.
constexpr char kPackageProgramsDirectory[] = RUMOUR_PACKAGE_PROGRAMS_DIR;
constexpr char kPackageStoreDirectory[] = RUMOUR_STORE_DIR;

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, std::size_t(length));
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string DirectoryPart(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `path` made absolute against `base` and tidied, ending in "/".
std::string AbsoluteDirectory(const std::string& path, const std::string& base) {
  std::filesystem::path full = path;
  if (full.is_relative()) full = std::filesystem::path(base.empty() ? "/" : base) / full;
  std::string text = full.lexically_normal().string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// What RememberStartName kept: argv[0] when it names the running executable
// by a path, and the directory the program started in.
std::string start_name;
std::string start_directory;

// True when `name` reaches the running executable (through links, if any).
bool IsRunningExecutable(const std::string& name) {
  struct stat by_name;
  struct stat running;
  return stat(name.c_str(), &by_name) == 0 && stat("/proc/self/exe", &running) == 0 &&
         by_name.st_dev == running.st_dev && by_name.st_ino == running.st_ino;
}

ExitState exit_state;
ExitProcedure exit_procedure = nullptr;

}  // namespace

void RememberStartName(const char* name) {
  start_directory = CurrentDirectory();
  start_name.clear();
  // A bare name was found through PATH; a name that is not this program
  // (a login shell's "-sh", a made-up argv[0]) says nothing about its place.
  if (name == nullptr || std::string(name).find('/') == std::string::npos) return;
  if (IsRunningExecutable(name)) start_name = name;
}

std::string InstalledStoreDirectory(const std::string& executable_directory) {
  const std::string programs = std::string(kPackageProgramsDirectory) + "/";
  if (executable_directory.size() < programs.size() ||
      executable_directory.compare(executable_directory.size() - programs.size(), programs.size(),
                                   programs) != 0) {
    return {};
  }
  const std::string root =
      executable_directory.substr(0, executable_directory.size() - programs.size());
  return root + kPackageStoreDirectory + "/";
}

std::string ChooseProgramDirectory(const std::string& home, const std::string& name,
                                   const std::string& directory, const std::string& executable) {
  if (!home.empty()) return AbsoluteDirectory(home, directory);
  const std::string own = DirectoryPart(executable);
  std::string chosen = own;
  if (name.find('/') != std::string::npos) {
    chosen = AbsoluteDirectory(DirectoryPart(name), directory);
  }
  // The package's programs directory holds no board's files: a program
  // installed there, started from it, takes the store the package made.
  if (chosen == own) {
    if (std::string store = InstalledStoreDirectory(own); !store.empty()) return store;
  }
  return chosen;
}

std::string ProgramDirectory() {
  const char* home = std::getenv(kHomeVariable);
  // The directory of the start name with its links resolved, so that
  // /bin/murmel on a system whose /bin is /usr/bin counts as started from
  // the executable's own directory; the name itself is not followed.
  std::string name = start_name;
  if (const std::string part = DirectoryPart(name); !part.empty()) {
    char resolved[PATH_MAX];
    if (realpath(part.c_str(), resolved) != nullptr) {
      name = std::string(resolved) + "/" + NamePart(name);
    }
  }
  return ChooseProgramDirectory(home != nullptr ? home : "", name,
                                start_directory.empty() ? CurrentDirectory() : start_directory,
                                ExecutablePath());
}

std::string ProgramName() {
  return NamePart(start_name.empty() ? ExecutablePath() : start_name);
}

std::string ExecutableDirectory() {
  return DirectoryPart(ExecutablePath());
}

ExitState& CurrentExit() {
  return exit_state;
}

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
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X", segment, offset);
  LogError(std::string("run-time error at ") + location + ": " + DosReason(code & 0xff));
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
