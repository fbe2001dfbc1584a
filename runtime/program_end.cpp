#include "runtime/program_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/cp437.h"
#include "runtime/error_log.h"

namespace rt {

namespace {

// ---- the exit steps -----------------------------------------------------------

std::vector<ExitProcedure>* exit_steps = nullptr;  // lives to the very end
std::size_t next_step = 0;
ExitProcedure before_steps = nullptr;  // what was installed before the steps
bool installed = false;

// One step per call, installed again before each, so that a step that halts
// again still leaves the rest to run.
void RunExitSteps() {
  if (exit_steps != nullptr && next_step < exit_steps->size()) {
    SetExitProcedure(RunExitSteps);
    (*exit_steps)[next_step++]();
    return;
  }
  SetExitProcedure(before_steps);
}

// exit() (a library's, main's return): the steps not run yet.
void RunExitStepsAtExit() {
  while (exit_steps != nullptr && next_step < exit_steps->size()) (*exit_steps)[next_step++]();
}

// ---- the noted signals --------------------------------------------------------

volatile sig_atomic_t hang_up = 0;
volatile sig_atomic_t end_of_call = 0;
volatile sig_atomic_t break_requested = 0;
volatile sig_atomic_t resized = 0;
// The self-pipe: its read end is polled, the handlers write to the other.
int wake_read = -1;
volatile sig_atomic_t wake_write = -1;

void OnHangUp(int) {
  hang_up = 1;
  WakeFromSignal();
}

void OnTerminate(int) {
  end_of_call = 1;
  WakeFromSignal();
}

void OnInterrupt(int) {
  break_requested = 1;
  WakeFromSignal();
}

void OnResize(int) {
  resized = 1;
  WakeFromSignal();  // a waiting program redraws at once
}

void Note(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a blocking call carries on; the flag waits
  sigaction(signal_number, &action, nullptr);
}

// ---- the crash path: everything prepared, nothing allocated -------------------

struct PreparedBytes {
  char bytes[512];
  std::size_t length;
};

// The terminal to put back. The reset bytes are kept twice, so that new ones
// are written beside those a crash may be reading and then switched to.
volatile sig_atomic_t crash_tty = -1;
termios crash_modes{};
PreparedBytes reset_bytes[2]{};
volatile sig_atomic_t reset_in_use = 0;

// The file a crash removes, as every other end removes it; NUL-terminated.
char crash_removed_file[4096]{};
volatile sig_atomic_t crash_removes_file = 0;

volatile sig_atomic_t report_fd = 2;
constexpr std::array<int, 5> kReportCodes = {200, 204, 205, 206, 207};
PreparedBytes reports[kReportCodes.size()]{};
// The error log's reason for each code, as a run-time error names it.
PreparedBytes log_reasons[kReportCodes.size()]{};
bool reports_prepared = false;

constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
std::array<struct sigaction, 65> previous_actions{};

// Code page 437 text as UTF-8 without CRs, as standard error takes it.
std::string Utf8Line(std::string_view cp437) {
  std::string out;
  for (char byte : cp437) {
    const auto b = uint8_t(byte);
    if (b == '\r') continue;
    AppendUtf8(b < 0x80 ? char32_t(b) : kCp437[b], out);
  }
  return out;
}

void Keep(PreparedBytes& into, std::string_view text) {
  into.length = std::min(text.size(), sizeof into.bytes);
  std::memcpy(into.bytes, text.data(), into.length);
}

int ReportIndex(int code) {
  for (std::size_t i = 0; i < kReportCodes.size(); ++i) {
    if (kReportCodes[i] == code) return int(i);
  }
  return -1;
}

// The run-time error code of a crash signal, as the run time named them.
int CrashCode(int signal_number, int signal_code) {
  if (signal_number == SIGFPE) {
    switch (signal_code) {
      case FPE_FLTOVF:
        return 205;
      case FPE_FLTUND:
        return 206;
      case FPE_FLTINV:
        return 207;
      default:
        return 200;  // division by zero, and any other arithmetic fault
    }
  }
  if (signal_number == SIGILL) return 207;
  return 204;  // invalid pointer operation
}

// "SSSS:OOOO" at `at`, without allocating; the end of it.
char* PutAddress(char* at, uint16_t segment, uint16_t offset) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *at++ = kDigits[(segment >> shift) & 0xf];
  *at++ = ':';
  for (int shift = 12; shift >= 0; shift -= 4) *at++ = kDigits[(offset >> shift) & 0xf];
  return at;
}

// "SSSS:OOOO\n" after the prepared report of `code` into `line`; its length,
// 0 when no report is prepared for the code.
std::size_t BuildReport(int code, uint16_t segment, uint16_t offset, char* line, std::size_t size) {
  const int index = ReportIndex(code);
  if (!reports_prepared || index < 0) return 0;
  const PreparedBytes& report = reports[index];
  if (report.length == 0) return 0;
  constexpr std::size_t kAddress = 10;  // "SSSS:OOOO\n"
  if (report.length + kAddress > size) return 0;
  std::memcpy(line, report.bytes, report.length);
  char* at = PutAddress(line + report.length, segment, offset);
  *at++ = '\n';
  return std::size_t(at - line);
}

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    default:
      return "a signal";
  }
}

// "run-time error at SSSS:OOOO: DOS error 204, a crash on SIGSEGV (exit code
// 1)" in the error log, as a run-time error is logged.
void LogCrash(int code, int signal_number, uint16_t segment, uint16_t offset) {
  const int index = ReportIndex(code);
  if (index < 0) return;
  char line[sizeof(PreparedBytes::bytes) + 64];
  std::size_t length = 0;
  auto add = [&](const char* text, std::size_t count) {
    count = std::min(count, sizeof line - length);
    std::memcpy(line + length, text, count);
    length += count;
  };
  add("run-time error at ", 18);
  char address[9];
  add(address, std::size_t(PutAddress(address, segment, offset) - address));
  add(log_reasons[index].bytes, log_reasons[index].length);
  const char* name = SignalName(signal_number);
  add(name, std::strlen(name));
  add(" (exit code 1)", 14);
  LogErrorFromSignalHandler(line, length);
}

void WriteAllSafely(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= std::size_t(n);
  }
}

void RestoreCrashTerminal() {
  const int tty = crash_tty;
  if (tty < 0) return;
  crash_tty = -1;
  tcsetattr(tty, TCSANOW, &crash_modes);
  const PreparedBytes& reset = reset_bytes[reset_in_use];
  WriteAllSafely(tty, reset.bytes, reset.length);
}

extern "C" char __executable_start;

void OnCrashSignal(int signal_number, siginfo_t* info, void*) {
  const bool reported = reports_prepared && signal_number != SIGABRT && signal_number != SIGQUIT;
  // Only this one attempt: a second fault while restoring ends at once.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal_number, reported ? &plain : &previous_actions[std::size_t(signal_number)],
            nullptr);
  RestoreCrashTerminal();
  if (crash_removes_file) unlink(crash_removed_file);
  if (!reported) {
    // Whatever handled the signal before (the default, a sanitizer) now
    // handles it as it would have.
    raise(signal_number);
    return;
  }
  // A signal another process sent has no faulting address.
  const uintptr_t address = info->si_code <= 0
                                ? 0
                                : reinterpret_cast<uintptr_t>(info->si_addr) -
                                      reinterpret_cast<uintptr_t>(&__executable_start);
  char line[sizeof(PreparedBytes::bytes) + 16];
  const int code = CrashCode(signal_number, info->si_code);
  const std::size_t length =
      BuildReport(code, uint16_t(address >> 16), uint16_t(address), line, sizeof line);
  const int fd = report_fd;
  if (fd >= 0) WriteAllSafely(fd, line, length);
  LogCrash(code, signal_number, uint16_t(address >> 16), uint16_t(address));
  _exit(1);
}

void GuardCrashes() {
  for (int signal_number : kCrashSignals) {
    struct sigaction action {};
    action.sa_sigaction = OnCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(signal_number, &action, &previous_actions[std::size_t(signal_number)]);
  }
}

}  // namespace

void InstallEnd(const EndPlan& plan) {
  if (installed) std::abort();  // a second plan would undo the first's order
  installed = true;
  exit_steps = new std::vector<ExitProcedure>(plan.exit_steps);
  before_steps = SetExitProcedure(RunExitSteps);
  std::atexit(RunExitStepsAtExit);

  if (plan.crash_report != nullptr) {
    for (std::size_t i = 0; i < kReportCodes.size(); ++i) {
      Keep(reports[i], Utf8Line(plan.crash_report(kReportCodes[i])));
      Keep(log_reasons[i], ": " + DosReason(kReportCodes[i]) + ", a crash on ");
    }
    reports_prepared = true;
    PrepareLogFromSignalHandler();
  }
  if (plan.note_end_signals) {
    if (wake_read < 0) {
      int fds[2];
      if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wake_read = fds[0];
        wake_write = fds[1];
      }
    }
    Note(SIGHUP, OnHangUp);
    Note(SIGTERM, OnTerminate);
    Note(SIGINT, OnInterrupt);
    Note(SIGWINCH, OnResize);
  }
  if (plan.guard_crashes) GuardCrashes();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (plan.ignore_broken_pipe) sigaction(SIGPIPE, &ignore, nullptr);
  if (plan.ignore_terminal_keys) {
    for (int signal_number : {SIGINT, SIGQUIT, SIGTSTP}) sigaction(signal_number, &ignore, nullptr);
  }
}

void SetCrashTerminal(int fd, const termios& modes, std::string_view bytes) {
  const int spare = 1 - reset_in_use;
  Keep(reset_bytes[spare], bytes);
  reset_in_use = spare;
  if (crash_tty != fd) {
    crash_tty = -1;
    crash_modes = modes;
    crash_tty = fd;
  }
}

void ClearCrashTerminal() {
  crash_tty = -1;
}

void SetCrashRemovedFile(std::string_view path) {
  crash_removes_file = 0;
  if (path.empty() || path.size() >= sizeof crash_removed_file) return;
  std::memcpy(crash_removed_file, path.data(), path.size());
  crash_removed_file[path.size()] = '\0';
  crash_removes_file = 1;
}

void SetCrashReportDescriptor(int fd) {
  report_fd = fd;
}

std::string CrashReportLine(int code, uint16_t segment, uint16_t offset) {
  char line[sizeof(PreparedBytes::bytes) + 16];
  return std::string(line, BuildReport(code, segment, offset, line, sizeof line));
}

int SignalWakeUpDescriptor() {
  return wake_read;
}

void DrainSignalWakeUps() {
  if (wake_read < 0) return;
  char chunk[64];
  while (read(wake_read, chunk, sizeof chunk) > 0) {
  }
}

void WakeFromSignal() {
  const int fd = wake_write;
  if (fd < 0) return;
  const int saved = errno;
  // A full pipe is awake already.
  ssize_t ignored = write(fd, "", 1);
  (void)ignored;
  errno = saved;
}

bool TakeHangUpSignal() {
  if (hang_up == 0) return false;
  hang_up = 0;
  return true;
}

bool EndOfCallRequested() {
  return end_of_call != 0;
}

void RequestEndOfCall() {
  end_of_call = 1;
  WakeFromSignal();
}

bool BreakRequested() {
  return break_requested != 0;
}

bool TakeResize() {
  if (!resized) return false;
  resized = 0;
  return true;
}

}  // namespace rt
