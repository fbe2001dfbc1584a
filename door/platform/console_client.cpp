#include "door/platform/console_client.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "door/platform/console_protocol.h"
#include "door/platform/dos_keys.h"
#include "door/platform/renderer.h"
#include "door/platform/run_directory.h"
#include "door/platform/terminal.h"
#include "runtime/file_io.h"
#include "runtime/program_end.h"

namespace pc {

namespace {

constexpr int kAnswerMilliseconds = 3000;
constexpr uint8_t kCtrlC = 0x03;

void Say(const std::string& text) {
  (void)rt::WriteAll(2, text);
}

int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// UTF-8 `text` with spaces after it to `columns` characters: a column of
// names with accents stays in line.
std::string Padded(const std::string& text, std::size_t columns) {
  std::size_t characters = 0;
  for (char byte : text) characters += (uint8_t(byte) & 0xC0) != 0x80;
  return characters >= columns ? text : text + std::string(columns - characters, ' ');
}

// A connection to a door's socket, or -1 with the reason in `error`.
int Connect(const std::string& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    *error = path + ": the path is too long";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// Reads what the socket has into `reader`; false when the door closed it.
bool ReadInto(int fd, ConsoleMessageReader& reader) {
  uint8_t buffer[16384];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    if (!reader.Feed(buffer, std::size_t(n))) return false;
  }
}

// The door's first answer, waited for a few seconds at most.
std::optional<ConsoleMessage> FirstAnswer(int fd, ConsoleMessageReader& reader) {
  const int64_t deadline = NowMilliseconds() + kAnswerMilliseconds;
  for (;;) {
    if (auto message = reader.Next()) return message;
    const int64_t left = deadline - NowMilliseconds();
    if (left <= 0) return std::nullopt;
    pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, int(left)) < 0 && errno != EINTR) return std::nullopt;
    // Closed: what came before the close still counts.
    const bool open = ReadInto(fd, reader);
    if (auto message = reader.Next()) return message;
    if (!open) return std::nullopt;
  }
}

// Code page 437 text from a door, for the sysop's UTF-8 terminal.
std::string Text(std::string_view cp437) {
  return Cp437ToUtf8(cp437);
}

// ---- the attached terminal ---------------------------------------------------

// The sysop's terminal's modes before the console took it. The signals are
// the main's (runtime/program_end.h): a SIGTERM or SIGHUP detaches, a resize
// is redrawn, a crash puts the terminal back; Ctrl-C, Ctrl-\ and Ctrl-Z are
// the door's keys here, and during the shell the terminal's signals are the
// shell's, never the console's.
termios attached_saved{};

bool EndedBySignal() {
  return rt::EndOfCallRequested() || rt::TakeHangUpSignal();
}

// Hands the terminal to the door for the sysop's shell.
bool SendTerminal(int socket_fd, int tty) {
  const std::string message = EncodeMessage(ConsoleMessageType::kShellReady);
  iovec io{const_cast<char*>(message.data()), message.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&header);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &tty, sizeof tty);
  ssize_t n;
  do {
    n = sendmsg(socket_fd, &header, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == ssize_t(message.size());
}

// A terminal of the console's own for the sysop's shell: the shell becomes
// the session leader on its other end (the door's shell runner makes it so),
// so its programs get job control and the sysop's Ctrl-C and Ctrl-Z, which
// the sysop's terminal, another session's controlling terminal, could not
// give them. The far end starts with the modes and the size of `tty` as the
// sysop's shell had it; the near end (returned) is non-blocking. -1 when no
// terminal can be had (`*far` is then -1 too).
int OpenShellTerminal(int tty, int* far) {
  *far = -1;
  int near = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (near < 0) return -1;
  char name[64];
  if (grantpt(near) != 0 || unlockpt(near) != 0 || ptsname_r(near, name, sizeof name) != 0 ||
      (*far = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
    close(near);
    return -1;
  }
  tcsetattr(*far, TCSANOW, &attached_saved);
  winsize size{};
  if (ioctl(tty, TIOCGWINSZ, &size) == 0) ioctl(*far, TIOCSWINSZ, &size);
  fcntl(near, F_SETFL, fcntl(near, F_GETFL) | O_NONBLOCK);
  return near;
}

class Attachment {
 public:
  Attachment(int node, int socket_fd, int tty) : node_(node), socket_(socket_fd), tty_(tty) {}

  // Runs until the door ends, the sysop detaches, or the door goes away.
  int Run(ConsoleMessageReader& reader, ScreenImage first);

 private:
  void Draw(bool now);
  bool SendKeys();
  bool HandleMessage(const ConsoleMessage& message);
  void Finish(const std::string& text);
  bool StartShell();
  void RelayShellOutput();
  void EndShell();

  int node_;
  int socket_;
  int tty_;
  ScreenImage screen_;
  Renderer renderer_;
  DosKeys decoder_;
  bool in_shell_ = false;
  // The shell's terminal (OpenShellTerminal) while the shell runs, and what
  // the sysop typed that it has not taken yet.
  int shell_near_ = -1;
  bool shell_far_open_ = false;
  std::string to_shell_;
  bool done_ = false;
  int code_ = 0;
};

void Attachment::Draw(bool now) {
  ScreenSource source{&screen_.video, screen_.rows, screen_.window_bottom, screen_.cursor_column,
                      screen_.cursor_row};
  renderer_.Draw(source, now);
}

bool Attachment::SendKeys() {
  std::string keys;
  while (decoder_.HasKey()) keys += char(decoder_.TakeKey());
  // Whole messages; an extended key is never split between two.
  std::size_t start = 0;
  while (start < keys.size()) {
    std::size_t end = start;
    while (end < keys.size()) {
      const std::size_t width = keys[end] == '\0' ? 2 : 1;
      if (end + width - start > kMostKeyBytes) break;
      end = std::min(end + width, keys.size());
    }
    if (!SendAll(socket_,
                 EncodeMessage(ConsoleMessageType::kKeys, keys.substr(start, end - start)))) {
      return false;
    }
    start = end;
  }
  return true;
}

bool Attachment::HandleMessage(const ConsoleMessage& message) {
  switch (message.type) {
    case ConsoleMessageType::kScreen:
      // The door sends a screen at most every 20 ms: each is drawn at once.
      if (auto image = ParseScreen(message.payload)) {
        screen_ = *image;
        Draw(true);
      }
      return true;
    case ConsoleMessageType::kBell:
      renderer_.Bell();
      return true;
    case ConsoleMessageType::kShellStart:
      // The shell runs in this terminal: step aside and hand the door a
      // terminal for it; until the shell ends every key is the shell's.
      Draw(true);
      renderer_.Suspend();
      in_shell_ = true;
      decoder_.Clear();
      return StartShell();
    case ConsoleMessageType::kShellEnd: {
      EndShell();
      in_shell_ = false;
      tcflush(tty_, TCIFLUSH);
      ScreenSource source{&screen_.video, screen_.rows, screen_.window_bottom,
                          screen_.cursor_column, screen_.cursor_row};
      renderer_.Resume(source);
      return true;
    }
    case ConsoleMessageType::kEnded:
      Finish(Text(message.payload));
      return true;
    case ConsoleMessageType::kTakenOver:
      code_ = 0;
      Finish(Text(message.payload) + ".\n");
      return true;
    default:
      return true;
  }
}

bool Attachment::StartShell() {
  int far = -1;
  shell_near_ = OpenShellTerminal(tty_, &far);
  if (shell_near_ < 0) {
    // No terminal to spare: the shell runs on the sysop's own, cooked as
    // before, without job control.
    return SendTerminal(socket_, tty_);
  }
  shell_far_open_ = true;
  // The shell's terminal is its user's, as a login's is: root's console
  // gives it to the door's user.
  ucred door{};
  socklen_t length = sizeof door;
  if (geteuid() == 0 && getsockopt(socket_, SOL_SOCKET, SO_PEERCRED, &door, &length) == 0 &&
      door.uid != 0 && fchown(far, door.uid, gid_t(-1)) != 0) {
    Say("murmel: the shell's terminal for user " + std::to_string(door.uid) + ": " +
        std::strerror(errno) + "\r\n");
  }
  termios raw = attached_saved;
  cfmakeraw(&raw);
  tcsetattr(tty_, TCSANOW, &raw);
  const bool sent = SendTerminal(socket_, far);
  close(far);
  return sent;
}

// What the shell wrote goes to the sysop's terminal.
void Attachment::RelayShellOutput() {
  if (shell_near_ < 0 || !shell_far_open_) return;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(shell_near_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    // EIO: nobody has the shell's end open any more.
    if (n <= 0) {
      shell_far_open_ = false;
      return;
    }
    (void)rt::WriteAll(tty_, chunk, std::size_t(n));
  }
}

void Attachment::EndShell() {
  if (shell_near_ < 0) return;
  RelayShellOutput();
  close(shell_near_);
  shell_near_ = -1;
  shell_far_open_ = false;
  to_shell_.clear();
  tcsetattr(tty_, TCSANOW, &attached_saved);
}

void Attachment::Finish(const std::string& text) {
  EndShell();
  Draw(true);
  renderer_.Close(screen_.rows);
  tcsetattr(tty_, TCSANOW, &attached_saved);
  rt::ClearCrashTerminal();
  Say(text + renderer_.CutNotice(screen_.rows));
  done_ = true;
}

int Attachment::Run(ConsoleMessageReader& reader, ScreenImage first) {
  screen_ = first;
  if (!renderer_.Open(tty_)) {
    Say("murmel: cannot draw on this terminal (TERM=" +
        std::string(std::getenv("TERM") ? std::getenv("TERM") : "") + ")\n");
    return 1;
  }
  rt::SetCrashTerminal(tty_, attached_saved, renderer_.CrashResetBytes(screen_.rows));
  Draw(true);
  while (auto message = reader.Next()) {
    HandleMessage(*message);
    if (done_) return code_;
  }
  for (;;) {
    if (EndedBySignal()) {
      Finish("Detached from node " + std::to_string(node_) + "; the call goes on.\n");
      return 0;
    }
    if (rt::TakeResize()) {
      winsize size{};
      if (shell_near_ >= 0 && ioctl(tty_, TIOCGWINSZ, &size) == 0) {
        ioctl(shell_near_, TIOCSWINSZ, &size);
      }
      renderer_.Resize();
      rt::SetCrashTerminal(tty_, attached_saved, renderer_.CrashResetBytes(screen_.rows));
      Draw(true);
    }
    const bool relaying = shell_near_ >= 0;
    // The sysop's keys are read on while the shell takes them in; its
    // output is read as long as its end is open.
    const bool read_keys = !in_shell_ || (relaying && to_shell_.empty());
    short shell_events = 0;
    if (relaying && shell_far_open_) shell_events |= POLLIN;
    if (relaying && !to_shell_.empty()) shell_events |= POLLOUT;
    pollfd waits[3] = {{socket_, POLLIN, 0},
                       {read_keys ? tty_ : -1, POLLIN, 0},
                       {shell_events != 0 ? shell_near_ : -1, shell_events, 0}};
    int timeout = 1000;
    if (std::optional<int64_t> deadline = decoder_.PendingDeadline()) {
      timeout = int(std::clamp<int64_t>(*deadline - NowMilliseconds(), 0, timeout));
    }
    const int ready = poll(waits, 3, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (relaying) {
      if (waits[2].revents & (POLLIN | POLLHUP | POLLERR)) RelayShellOutput();
      if ((waits[2].revents & POLLOUT) && !to_shell_.empty()) {
        const ssize_t n = write(shell_near_, to_shell_.data(), to_shell_.size());
        if (n > 0) to_shell_.erase(0, std::size_t(n));
      }
      if (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        char chunk[256];
        const ssize_t n = read(tty_, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
          Finish("");
          return 0;
        }
        if (n > 0) to_shell_.append(chunk, std::size_t(n));
      }
      waits[1].revents = 0;
    }
    decoder_.Expire(NowMilliseconds());
    if (decoder_.HasKey() && !SendKeys()) break;
    if (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      uint8_t chunk[256];
      ssize_t n = read(tty_, chunk, sizeof chunk);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        // The sysop's terminal went away: the call goes on.
        Finish("");
        return 0;
      }
      bool failed = false;
      ssize_t from = 0;
      for (ssize_t at = 0; at <= n && !failed; ++at) {
        if (at < n && chunk[at] != kDetachKey && chunk[at] != kCtrlC) continue;
        decoder_.Feed(
            std::string_view(reinterpret_cast<const char*>(chunk) + from, std::size_t(at - from)),
            NowMilliseconds());
        from = at + 1;
        failed = !SendKeys();
        if (at == n || failed) break;
        if (chunk[at] == kDetachKey) {
          Finish("Detached from node " + std::to_string(node_) + "; the call goes on.\n");
          return 0;
        }
        failed = !SendAll(socket_, EncodeMessage(ConsoleMessageType::kBreak));
      }
      if (failed) break;
    }
    if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const bool open = ReadInto(socket_, reader);
      while (auto message = reader.Next()) {
        if (!HandleMessage(*message)) break;
        if (done_) return code_;
      }
      if (!open) break;
    }
  }
  if (in_shell_) in_shell_ = false;
  Finish("The door on node " + std::to_string(node_) + " went away.\n");
  return 1;
}

}  // namespace

int ListNodes() {
  RunDirectory directory = OpenRunDirectory(false, true);
  struct stat st {};
  if (!directory.usable() && lstat(directory.path.c_str(), &st) == 0) {
    Say("murmel: " + directory.error + "\n");
    return 1;
  }
  std::vector<int> nodes;
  if (directory.usable()) nodes = RunningNodes(directory.path);
  if (nodes.empty()) {
    std::printf("No door is running (run directory %s).\n", directory.path.c_str());
    return 0;
  }
  // Every door is asked first, so that the line column fits the longest.
  struct Row {
    int node;
    std::optional<NodeInfo> info;
    std::string error;
  };
  std::vector<Row> rows;
  int line_width = 16;
  for (int node : nodes) {
    Row row{node, std::nullopt, {}};
    int fd = Connect(NodeSocketPath(directory.path, node), &row.error);
    if (fd >= 0) {
      ConsoleMessageReader reader;
      if (SendAll(fd,
                  EncodeMessage(ConsoleMessageType::kHello, EncodeHello(ConsoleIntent::kQuery)))) {
        std::optional<ConsoleMessage> answer = FirstAnswer(fd, reader);
        if (answer && answer->type == ConsoleMessageType::kInfo) {
          row.info = ParseNodeInfo(answer->payload);
        } else if (answer && answer->type == ConsoleMessageType::kRefused) {
          row.error = Text(answer->payload);
        }
      }
      close(fd);
    }
    if (row.info) line_width = std::max(line_width, int(row.info->line.size()));
    rows.push_back(std::move(row));
  }
  std::printf("%4s  %-25s %-20s %5s %5s  %-*s %s\n", "Node", "Caller", "Location", "Left", "Idle",
              line_width, "Line", "Console");
  for (const Row& row : rows) {
    if (!row.info) {
      std::printf("%4d  (%s)\n", row.node, row.error.empty() ? "no answer" : row.error.c_str());
      continue;
    }
    const NodeInfo& info = *row.info;
    std::printf("%4d  %s %s %5d %5d  %-*s %s\n", row.node, Padded(Text(info.name), 25).c_str(),
                Padded(Text(info.location), 20).c_str(), info.minutes_left, info.idle_minutes,
                line_width, info.line.c_str(), info.attached ? "attached" : "-");
  }
  std::fflush(stdout);
  return 0;
}

int AttachConsole(int node, bool take_over) {
  RunDirectory directory = OpenRunDirectory(false, true);
  if (!directory.usable()) {
    Say("murmel: " + directory.error + "\n");
    return 1;
  }
  if (ProbeNodeSocket(directory.path, node) != NodeSocketState::kRunning) {
    Say("murmel: no door is running on node " + std::to_string(node) + " (run directory " +
        directory.path + ")\n");
    return 1;
  }
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0 || tcgetattr(tty, &attached_saved) != 0) {
    Say("murmel: --attach needs a terminal: /dev/tty: " + std::string(std::strerror(errno)) + "\n");
    if (tty >= 0) close(tty);
    return 1;
  }
  std::string error;
  int fd = Connect(NodeSocketPath(directory.path, node), &error);
  if (fd < 0) {
    Say("murmel: " + error + "\n");
    close(tty);
    return 1;
  }
  ConsoleMessageReader reader;
  std::optional<ConsoleMessage> answer;
  if (SendAll(fd, EncodeMessage(ConsoleMessageType::kHello,
                                EncodeHello(take_over ? ConsoleIntent::kTakeOver
                                                      : ConsoleIntent::kAttach)))) {
    answer = FirstAnswer(fd, reader);
  }
  std::optional<ScreenImage> first;
  if (answer && answer->type == ConsoleMessageType::kScreen) first = ParseScreen(answer->payload);
  if (!first) {
    if (answer && answer->type == ConsoleMessageType::kRefused) {
      Say("murmel: " + Text(answer->payload) + "\n");
    } else {
      Say("murmel: the door on node " + std::to_string(node) + " did not answer\n");
    }
    close(fd);
    close(tty);
    return 1;
  }
  Attachment attachment(node, fd, tty);
  const int code = attachment.Run(reader, *first);
  close(fd);
  close(tty);
  return code;
}

}  // namespace pc
