#include "door/platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "door/platform/console_server.h"
#include "door/platform/end_signals.h"
#include "door/platform/renderer.h"
#include "door/platform/run_directory.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "line/line_setting.h"
#include "runtime/cp437.h"
#include "runtime/error_log.h"
#include "runtime/file_io.h"
#include "runtime/program.h"

namespace pc {

namespace {

// The longest a key read waits before it looks again.
constexpr int kKeyWaitMilliseconds = 50;
constexpr uint8_t kCtrlC = 0x03;

void DefaultBreak() {
  rt::LogError("broken off with Ctrl-C (exit code 255)");
  rt::Halt(255);
}
BreakHandler break_handler = DefaultBreak;

// ---- what a signal handler may use ----------------------------------------

int signal_tty = -1;
termios signal_saved{};
volatile sig_atomic_t resized = 0;
constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h\r\n";
// SIGHUP, SIGTERM and SIGINT end nothing at once: the machine's handlers
// take them (end_signals.h).
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
std::array<struct sigaction, 32> previous_actions{};

void OnCrashSignal(int signal_number) {
  if (signal_tty >= 0) {
    tcsetattr(signal_tty, TCSANOW, &signal_saved);
    ssize_t ignored = write(signal_tty, kResetSequence, sizeof kResetSequence - 1);
    (void)ignored;
    signal_tty = -1;
  }
  // Whatever handled the signal before us (the default, a sanitizer) now
  // handles it as it would have.
  sigaction(signal_number, &previous_actions[std::size_t(signal_number)], nullptr);
  raise(signal_number);
}

void OnResize(int) {
  resized = 1;
  WakeFromSignal();  // a waiting door redraws at once
}

void InstallSignalHandlers() {
  for (int signal_number : kCrashSignals) {
    struct sigaction action {};
    action.sa_handler = OnCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    sigaction(signal_number, &action, &previous_actions[std::size_t(signal_number)]);
  }
  struct sigaction winch {};
  winch.sa_handler = OnResize;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, nullptr);
}

rt::ExitProcedure previous_exit = nullptr;

void RestoreAtExit() {
  TheTerminal().End();
  rt::SetExitProcedure(previous_exit);
}

// ---- which device is the caller's line -------------------------------------

// The controlling terminal's device number, from the process status.
bool ControllingDevice(dev_t* device) {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return false;
  // After the name: state ppid pgrp session tty_nr
  const char* p = text.c_str() + close_paren + 1;
  char state;
  long ppid, pgrp, session, tty_nr;
  if (std::sscanf(p, " %c %ld %ld %ld %ld", &state, &ppid, &pgrp, &session, &tty_nr) != 5) {
    return false;
  }
  if (tty_nr == 0) return false;
  unsigned major_number = unsigned((tty_nr >> 8) & 0xfff);
  unsigned minor_number = unsigned((tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00));
  *device = makedev(major_number, minor_number);
  return true;
}

// /dev/tty itself names whatever the controlling terminal is.
const dev_t kControllingTerminal = makedev(5, 0);

bool IsDevice(const struct stat& st, dev_t device) {
  return S_ISCHR(st.st_mode) && (st.st_rdev == device || st.st_rdev == kControllingTerminal);
}

bool DescriptorIsDevice(int fd, dev_t device) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && IsDevice(st, device);
}

// The settings of the caller's lines that the ports would open.
PortSettings port_settings;

// The descriptors or the device path that a port's setting names.
struct NamedLine {
  std::vector<int> descriptors;
  std::string path;
};

std::optional<NamedLine> NamedLineOf(const line::LineSetting& setting) {
  switch (setting.kind) {
    case line::LineKind::kStdio:
      return NamedLine{{0, 1}, {}};
    case line::LineKind::kDescriptor: {
      // A descriptor not open both ways never opens as a line (the port is
      // unusable), so it is not the caller's: standard error named so still
      // gets the door's last words.
      int flags = fcntl(setting.descriptor, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) return NamedLine{};
      return NamedLine{{setting.descriptor}, {}};
    }
    case line::LineKind::kDevice:
      return NamedLine{{}, setting.path};
    case line::LineKind::kNone:
    case line::LineKind::kDoor32:
      break;
  }
  return std::nullopt;
}

// Whether `matches` holds for a file some port's setting names: each of its
// descriptors' files, then the device its path names (`by_path` set).
template <typename Match>
bool SomePortLine(Match matches) {
  if (!port_settings) return false;
  for (const line::LineSetting& setting : port_settings()) {
    std::optional<NamedLine> named = NamedLineOf(setting);
    if (!named) continue;
    struct stat st {};
    for (int fd : named->descriptors) {
      if (fd >= 0 && fstat(fd, &st) == 0 && matches(st, false)) return true;
    }
    if (!named->path.empty() && stat(named->path.c_str(), &st) == 0 && matches(st, true)) {
      return true;
    }
  }
  return false;
}

// Whether any port's setting names the terminal `device`: the door must not
// read its keys or draw on it, whichever port the call turns out to use.
bool SomePortIsDevice(dev_t device) {
  return SomePortLine([device](const struct stat& st, bool) { return IsDevice(st, device); });
}

// Two devices are the same by their device number, other files by inode.
bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return a >= 0 && b >= 0 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && SameFile(sa, sb);
}

// Set when a caller's line opened on the same file as standard error.
bool stderr_is_an_opened_line = false;

// Whether standard error is the caller's line: the same file as a port's
// line when it was opened, or as what some port's setting names (the port
// may not be open yet when start-up fails).
bool StderrIsCallersLine() {
  if (stderr_is_an_opened_line) return true;
  struct stat err {};
  if (fstat(2, &err) != 0) return false;
  // A path names the line only as a device.
  return SomePortLine([&err](const struct stat& st, bool by_path) {
    if (by_path && !(S_ISCHR(st.st_mode) && S_ISCHR(err.st_mode))) return false;
    return SameFile(st, err);
  });
}

// The door's own terminal's renderer.
Renderer& OwnRenderer() {
  static Renderer* renderer = new Renderer;  // used by exit procedures to the very end
  return *renderer;
}

// The machine's screen as the renderer takes it.
ScreenSource LiveScreen() {
  return {&Video(), Mode().rows, Console().WindowBottom(), Console().ScreenCursorColumn(),
          Console().ScreenCursorRow()};
}

// Said at the end when the terminal was another door's all along.
std::string shared_terminal_notice;

constexpr std::string_view kHungUpNotice =
    "The sysop's terminal hung up; the call went on without it.\n";

// Whether this door may take its terminal: no other door has it as its
// sysop's screen. One that has not runs headless and says so, on standard
// error unless that is the terminal the other door draws on (then at the
// end), and in the error log.
bool LockOwnTerminal(dev_t device) {
  RunDirectory run = OpenRunDirectory(true);
  if (!run.usable()) return true;
  if (LockTerminal(run.path, major(device), minor(device)) != TerminalLock::kHeldByAnother) {
    return true;
  }
  const std::string notice =
      "Another door has this terminal as its sysop's screen: this door runs headless; "
      "attach to it with murmel --attach <node> (murmel --nodes lists them).\n";
  rt::LogError(notice.substr(0, notice.size() - 1));
  if (DescriptorIsDevice(2, device)) {
    shared_terminal_notice = notice;
  } else {
    (void)rt::WriteAll(2, notice);
  }
  return false;
}

}  // namespace

int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

Terminal& TheTerminal() {
  static Terminal* terminal = new Terminal;  // used by exit procedures to the very end
  return *terminal;
}

void SetPortSettings(PortSettings settings) {
  port_settings = std::move(settings);
}

void SetBreakHandler(BreakHandler handler) {
  break_handler = handler != nullptr ? handler : DefaultBreak;
}

void DosBreak() {
  break_handler();
}

void Terminal::Bell() {
  if (!Headless() && !released_) OwnRenderer().Bell();
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  for (char byte : text) {
    uint8_t b = uint8_t(byte);
    if (b == '\r') continue;
    rt::AppendUtf8(b < 0x80 ? char32_t(b) : rt::kCp437[b], out);
  }
  return out;
}

namespace {

// Exit-screen text written while the terminal is in use: the sysop's screen
// is given back when the program ends, so it is printed after that.
std::string pending_mirror;

void WriteStderr(std::string_view text) {
  // Nothing more can be done when standard error fails.
  (void)rt::WriteAll(2, Cp437ToUtf8(text));
}

}  // namespace

void MirrorToStderr(std::string_view text) {
  // An attached console is told them too when the door ends.
  TheConsoleServer().NoteEndText(text);
  if (StderrIsCallersLine()) return;
  if (TheTerminal().Headless()) {
    WriteStderr(text);
  } else {
    pending_mirror += text;
  }
}

void Terminal::Start() {
  if (started_) return;
  started_ = true;
  Mode().rows = 25;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  dev_t device{};
  if (!ControllingDevice(&device)) {
    struct stat st {};
    fstat(fd, &st);
    device = st.st_rdev;
  }
  if (SomePortIsDevice(device)) {
    controlling_is_callers_line_ = true;
    close(fd);
    return;
  }
  if (!LockOwnTerminal(device)) {
    close(fd);
    // The end still says why there was no screen.
    previous_exit = rt::SetExitProcedure(RestoreAtExit);
    std::atexit([] { TheTerminal().End(); });
    return;
  }
  if (tcgetattr(fd, &signal_saved) != 0) {
    close(fd);
    return;
  }
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
    Mode().rows = std::clamp(int(size.ws_row), 25, kMaxScreenRows);
  }

  // Our handlers go in first, so ncurses keeps its own out of the way.
  signal_tty = fd;
  InstallSignalHandlers();
  if (!OwnRenderer().Open(fd)) {
    signal_tty = -1;
    close(fd);
    return;
  }
  tty_ = fd;
  taken_over_ = true;
  previous_exit = rt::SetExitProcedure(RestoreAtExit);
  std::atexit([] { TheTerminal().End(); });
  Refresh(true);
}

void Terminal::Refresh(bool now) {
  if (tty_ < 0 || released_) return;
  if (resized) {
    resized = 0;
    OwnRenderer().Resize();
  }
  OwnRenderer().Draw(LiveScreen(), now);
}

void Terminal::ReadAvailable(bool keep) {
  char chunk[256];
  for (;;) {
    pollfd in = {tty_, POLLIN, 0};
    int ready = poll(&in, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (in.revents & POLLIN) == 0) break;
    ssize_t n = read(tty_, chunk, sizeof chunk);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      went_away_ = true;  // the terminal hung up
      GoHeadless();
      return;
    }
    const std::string_view bytes(chunk, std::size_t(n));
    std::size_t from = 0;
    for (std::size_t at = 0; at <= bytes.size(); ++at) {
      if (at < bytes.size() && uint8_t(bytes[at]) != kCtrlC) continue;
      if (keep) keys_.Feed(bytes.substr(from, at - from), MonotonicMilliseconds());
      if (at < bytes.size()) break_handler();
      from = at + 1;
    }
    // A read that ends inside a sequence: its rest may be there already.
    if (keep && !keys_.Pending()) break;
  }
}

bool Terminal::KeyWaiting() {
  if (tty_ < 0 || released_) return false;
  ReadAvailable(true);
  if (tty_ < 0) return false;
  keys_.Expire(MonotonicMilliseconds());
  return keys_.HasKey();
}

uint8_t Terminal::ReadKey() {
  for (;;) {
    if (tty_ < 0 || released_) return 0;
    if (KeyWaiting()) return keys_.TakeKey();
    Refresh(true);
    int wait = kKeyWaitMilliseconds;
    if (std::optional<int64_t> deadline = keys_.PendingDeadline()) {
      wait = int(std::clamp<int64_t>(*deadline - MonotonicMilliseconds(), 0, wait));
    }
    pollfd in = {tty_, POLLIN, 0};
    poll(&in, 1, wait);
  }
}

void Terminal::Flush() {
  if (tty_ < 0 || released_) return;
  ReadAvailable(false);
  keys_.DropPending();
}

void Terminal::CallersLineOpened(const line::Line& opened) {
  if (SameFile(2, opened.InputDescriptor())) stderr_is_an_opened_line = true;
  dev_t device{};
  if (!ControllingDevice(&device)) return;
  if (!DescriptorIsDevice(opened.InputDescriptor(), device)) return;
  controlling_is_callers_line_ = true;
  if (tty_ >= 0) GoHeadless();
}

bool Terminal::TakeWentAway() {
  const bool went_away = went_away_;
  went_away_ = false;
  return went_away;
}

void Terminal::LetGoAfterHangUp() {
  if (!taken_over_ || controlling_is_callers_line_) return;
  hung_up_ = true;
  if (tty_ >= 0) GoHeadless();
}

void Terminal::GoHeadless() {
  drawing_ = false;  // not one more cell on what may be the caller's line
  Restore();
  keys_.Clear();
}

void Terminal::Release() {
  if (tty_ < 0 || released_) return;
  Refresh(true);
  OwnRenderer().Suspend();
  released_ = true;
}

void Terminal::TakeBack() {
  if (tty_ < 0 || !released_) return;
  released_ = false;
  keys_.Clear();
  OwnRenderer().Resume(LiveScreen());
}

void Terminal::Restore() {
  if (tty_ < 0) return;
  if (!released_ && drawing_) Refresh(true);
  OwnRenderer().Close(Mode().rows);
  released_ = false;
  tcsetattr(tty_, TCSANOW, &signal_saved);
  signal_tty = -1;
  close(tty_);
  tty_ = -1;
  WriteStderr(pending_mirror);
  pending_mirror.clear();
}

void Terminal::End() {
  Restore();
  if (ended_) return;
  ended_ = true;
  if (StderrIsCallersLine()) return;
  WriteStderr(OwnRenderer().CutNotice(Mode().rows));
  if (hung_up_) WriteStderr(kHungUpNotice);
  WriteStderr(shared_terminal_notice);
}

}  // namespace pc
