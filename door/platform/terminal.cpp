#include "door/platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "door/platform/callers_line.h"
#include "door/platform/renderer.h"
#include "door/platform/run_directory.h"
#include "door/platform/stderr_mirror.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "line/line_setting.h"
#include "runtime/error_log.h"
#include "runtime/file_io.h"
#include "runtime/program.h"
#include "runtime/program_end.h"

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

// The door's terminal's modes as they were before the door took it.
termios saved_modes{};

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
// That terminal, while this door's standard error is it: the door's last
// words wait for the end and are said only when no other door draws on it
// then (they are in the error log either way).
std::string shared_run_directory;
dev_t shared_device{};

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
    shared_run_directory = run.path;
    shared_device = device;
    HoldMirror();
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

void SetBreakHandler(BreakHandler handler) {
  break_handler = handler != nullptr ? handler : DefaultBreak;
}

void DosBreak() {
  break_handler();
}

void Terminal::Bell() {
  if (!Headless() && !released_) OwnRenderer().Bell();
}

void Terminal::Start() {
  if (started_) return;
  started_ = true;
  Mode().rows = 25;
  if (controlling_is_callers_line_) return;  // found as the caller's line opened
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
    return;  // the end still says why there was no screen
  }
  if (tcgetattr(fd, &saved_modes) != 0) {
    close(fd);
    return;
  }
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
    Mode().rows = std::clamp(int(size.ws_row), 25, kMaxScreenRows);
  }

  // The signal handlers are in already (the main installs the end first),
  // so ncurses keeps its own out of the way.
  std::string why;
  if (!OwnRenderer().Open(fd, &why)) {
    // The call goes on without a screen; the sysop can still watch it.
    rt::LogError("the sysop's screen cannot be drawn on this terminal (" + why +
                 "): the door runs headless; murmel --attach <node> shows it");
    close(fd);
    return;
  }
  tty_ = fd;
  taken_over_ = true;
  rt::SetCrashTerminal(fd, saved_modes, OwnRenderer().CrashResetBytes(Mode().rows));
  HoldMirror();
  Refresh(true);
}

void Terminal::Refresh(bool now) {
  if (tty_ < 0 || released_) return;
  if (rt::TakeResize()) {
    OwnRenderer().Resize();
    rt::SetCrashTerminal(tty_, saved_modes, OwnRenderer().CrashResetBytes(Mode().rows));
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
  NoteCallersLineOpened(opened);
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
  tcsetattr(tty_, TCSANOW, &saved_modes);
  rt::ClearCrashTerminal();
  close(tty_);
  tty_ = -1;
  ReleaseMirror();
}

void Terminal::End() {
  Restore();
  if (ended_) return;
  ended_ = true;
  if (StderrIsCallersLine()) return;
  if (!shared_run_directory.empty()) {
    if (LockTerminal(shared_run_directory, major(shared_device), minor(shared_device)) ==
        TerminalLock::kHeldByAnother) {
      DropMirror();
      return;
    }
    ReleaseMirror();
  }
  WriteStderr(OwnRenderer().CutNotice(Mode().rows));
  if (hung_up_) WriteStderr(kHungUpNotice);
  WriteStderr(shared_terminal_notice);
}

}  // namespace pc
