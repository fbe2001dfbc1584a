/*
 * Serves the node's Unix socket from inside the door, for one attached console at a time and short
 * queries beside it. PrepareWait names the descriptors and deadlines to wait for; Service then
 * accepts, reads, draws and writes without blocking, while keys and breaks gather in the server
 * until TakeKey and TakeBreak fetch them. Send only queues bytes and Write moves them to the
 * socket. Drop closes a connection but leaves its object in the list with fd -1, so code that
 * called something able to drop must test fd again; Service and TakeMessages erase such entries at
 * their end. Listen comes first, and after End the server does not listen again.
 */
#include "door/platform/console_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "door/platform/run_directory.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "runtime/error_log.h"
#include "runtime/file_io.h"
#include "runtime/program_end.h"

namespace pc {

namespace {

// Limits ordinary redraws to about 50 a second; a call with `now` set goes past it.
constexpr int64_t kRedrawMilliseconds = 20;
// Far more than one screen, whose message is at most about 8 KiB, so a console reaches this only
// by leaving many messages unread.
constexpr std::size_t kMostQueued = 64 * 1024;
constexpr int kShellHandOverMilliseconds = 5000;
constexpr int kEndFlushMilliseconds = 1000;
constexpr int kLingerMilliseconds = 2000;

// The monotonic clock does not jump when the system time is set, so deadlines hold. Its values
// mean something only against each other.
int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// A console failure: once on standard error, and in the sysop's error log.
void SayOnce(const std::string& text) {
  // Nothing more can be done when standard error fails.
  (void)rt::WriteAll(2, text + "\n");
  rt::LogError(text);
}

// The screen the door's own terminal shows, as one image.
ScreenImage CurrentScreen() {
  ScreenImage image;
  // The clamps keep each value within the one byte EncodeScreen gives it and the rows within what
  // ParseScreen accepts. rows comes first because the window's bottom is bounded by it.
  image.rows = std::clamp(Mode().rows, 1, kMaxScreenRows);
  image.window_bottom = std::clamp(Console().WindowBottom(), 1, image.rows);
  image.cursor_column = std::clamp(Console().ScreenCursorColumn(), 0, 255);
  image.cursor_row = std::clamp(Console().ScreenCursorRow(), 0, 255);
  std::memcpy(image.video.bytes, Video().bytes, sizeof image.video.bytes);
  return image;
}

// The peer's user when it may reach the door: the door's own user or root;
// else the refusal for the log.
bool PeerMayAttach(int fd, std::string* refusal) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel fills in these credentials, so they do not depend on anything the peer says about
  // itself.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    *refusal = std::string("the console's credentials: ") + std::strerror(errno);
    return false;
  }
  if (peer.uid == geteuid() || peer.uid == 0) return true;
  *refusal = "user " + std::to_string(peer.uid) + " (process " + std::to_string(peer.pid) +
             ") is neither the door's user nor root";
  return false;
}

}  // namespace

// One console from accept to close. It begins neither greeted nor attached; a valid hello sets
// greeted and then either attached or closing. fd -1 marks an entry that is closed and waits to be
// erased. There is no destructor that closes descriptors: Drop does that.
struct ConsoleServer::Connection {
  int fd = -1;
  ConsoleMessageReader reader;
  std::string out;
  int64_t out_moved = 0;  // when the queue last moved (or began)
  int64_t hello_deadline = 0;
  bool greeted = false;
  bool attached = false;
  bool closing = false;     // closes once its queue is out
  std::string screen_sent;  // the last screen's payload
  // Forces the next screen out even when it equals screen_sent, as after a shell has written over
  // the console's terminal.
  bool screen_wanted = true;
  int64_t screen_time = 0;
  // Belongs to this connection until TerminalForShell also puts it in shell_terminal_; from then
  // on ShellEnded closes it.
  int received_terminal = -1;
  bool shell_ready = false;
  bool read_closed = false;  // its end sends nothing more
  int64_t linger_until = 0;  // when a console let go is closed at the latest
};

ConsoleServer::ConsoleServer() = default;
ConsoleServer::~ConsoleServer() = default;

ConsoleServer& TheConsoleServer() {
  static ConsoleServer* server = new ConsoleServer;  // used by exit procedures to the very end
  return *server;
}

bool ConsoleServer::Listen(int node, InfoSource info, const std::string& directory) {
  // A second call changes nothing and just tells whether the door listens; after End the answer is
  // false.
  if (listener_ >= 0 || ended_) return listener_ >= 0;
  node_ = node;
  info_ = std::move(info);
  RunDirectory run =
      directory.empty() ? OpenRunDirectory(true) : CheckRunDirectory(directory, true);
  const std::string without = "; the door runs without a console";
  if (!run.usable()) {
    SayOnce(run.error + without);
    return false;
  }
  const std::string path = NodeSocketPath(run.path, node);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path of exactly the field's size is refused too, since its ending zero must fit as well.
  if (path.size() >= sizeof address.sun_path) {
    SayOnce("console socket " + path + ": the path is too long" + without);
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SayOnce("console socket " + path + ": " + std::strerror(errno) + without);
    return false;
  }
  // The mask makes the socket file readable and writable by its owner alone from the moment bind
  // creates it; a chmod afterwards would leave a gap. The mask belongs to the whole process, so it
  // is put back at once, and bind's errno is kept for the test below.
  auto bind_owner_only = [&] {
    const mode_t previous = umask(0177);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    umask(previous);
    errno = error;
    return bound == 0;
  };
  bool bound = bind_owner_only();
  // A socket file left on disk makes bind fail even when nobody listens on it, so the address in
  // use must be probed before it is given up or replaced.
  if (!bound && errno == EADDRINUSE) {
    switch (ProbeNodeSocket(run.path, node)) {
      case NodeSocketState::kRunning:
        close(fd);
        SayOnce("node " + std::to_string(node) + " already has a door listening at " + path +
                without);
        return false;
      case NodeSocketState::kStale:
        // A door that was killed left it; nobody listens there.
        SayOnce("console socket " + path + ": replaced the one a door left behind");
        unlink(path.c_str());
        bound = bind_owner_only();
        break;
      case NodeSocketState::kAbsent:
        // The probe may have changed errno, and the message below reports it.
        errno = EADDRINUSE;
        break;
    }
  }
  // listen is tried only on a bound socket, so errno is that of the step that failed. The message
  // is built before close can change it.
  if (!bound || listen(fd, kMostWaiting) != 0) {
    SayOnce("console socket " + path + ": " + std::strerror(errno) + without);
    close(fd);
    return false;
  }
  // Set only once everything has worked, so a failed Listen leaves nothing for Remove to undo and
  // may be tried again.
  listener_ = fd;
  socket_path_ = path;
  rt::SetCrashRemovedFile(path);
  return true;
}

bool ConsoleServer::Listening() const {
  return listener_ >= 0;
}

void ConsoleServer::AddDescriptors(std::vector<int>* descriptors) const {
  if (listener_ >= 0) descriptors->push_back(listener_);
  for (const auto& connection : connections_) {
    // A socket whose other end has stopped sending stays readable for good and would wake the
    // caller again and again.
    if (!connection->read_closed) descriptors->push_back(connection->fd);
  }
}

void ConsoleServer::PrepareWait(WaitList& list) const {
  if (listener_ < 0) return;
  list.Watch(listener_);
  // These bytes have already left the socket, so no descriptor would report them and the wait
  // would sleep over them.
  if (!keys_.empty() || break_) list.ReadyNow();
  const int64_t now = NowMilliseconds();
  auto until = [&list, now](int64_t when) {
    // A time already past gives 0, and one far ahead is cut to a minute, which also keeps it
    // within an int.
    list.Deadline(int(std::clamp<int64_t>(when - now, 0, 60'000)));
  };
  for (const auto& connection : connections_) {
    if (connection->fd < 0) continue;
    uint8_t events = connection->read_closed ? 0 : WaitList::kReadable;
    if (!connection->out.empty()) {
      events |= WaitList::kWritable;
      // The checks ask for later than the deadline, so waking exactly on it would find nothing
      // due: with a deadline of 5000, the first moment that counts is 5001.
      until(connection->out_moved + stall_milliseconds_ + 1);
    }
    if (events != 0) list.Watch(connection->fd, events);
    if (!connection->greeted) until(connection->hello_deadline + 1);
    if (connection->linger_until != 0) until(connection->linger_until + 1);
  }
}

// At most one connection fits, because Handle clears the old console's flag before it sets the new
// one's. The list owns the result, so it must not be kept past an erase.
ConsoleServer::Connection* ConsoleServer::AttachedConnection() const {
  for (const auto& connection : connections_) {
    if (connection->attached && !connection->closing) return connection.get();
  }
  return nullptr;
}

bool ConsoleServer::Attached() const {
  return AttachedConnection() != nullptr;
}

// Gives one byte a call, so an extended key takes two: 0 first, then its scan code. An empty queue
// gives 0 as well.
uint8_t ConsoleServer::TakeKey() {
  if (keys_.empty()) return 0;
  const uint8_t key = uint8_t(keys_.front());
  keys_.erase(0, 1);
  return key;
}

// Reading clears the flag, so several breaks since the last call count as one.
bool ConsoleServer::TakeBreak() {
  const bool taken = break_;
  break_ = false;
  return taken;
}

void ConsoleServer::Bell() {
  if (Connection* attached = AttachedConnection()) {
    Send(*attached, ConsoleMessageType::kBell);
    // Written at once, so the bell does not wait for the next Service.
    Write(*attached);
  }
}

// Takes every connection that is waiting, until accept4 has no more to give.
void ConsoleServer::Accept() {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->hello_deadline = NowMilliseconds() + kHelloSeconds * 1000;
    connection->out_moved = NowMilliseconds();
    // The new connection is not in the list yet, so this counts those before it that have still to
    // say hello.
    const auto waiting = std::count_if(connections_.begin(), connections_.end(),
                                       [](const auto& c) { return !c->greeted; });
    std::string refusal;
    if (!PeerMayAttach(fd, &refusal)) {
      rt::LogError("console on node " + std::to_string(node_) + " refused: " + refusal);
      // Told why, once, and let go; the door goes on as before.
      Send(*connection, ConsoleMessageType::kRefused,
           "only the door's own user and root may reach node " + std::to_string(node_));
      // Stays in the list until Write has sent the refusal and the linger is over.
      connection->closing = true;
    } else if (waiting >= kMostWaiting) {
      // The Connection object does not close its descriptor when it goes, so it is closed by hand.
      close(fd);
      continue;
    }
    connections_.push_back(std::move(connection));
  }
}

// Reads until the socket has no more, handling each message as it becomes whole. It may drop the
// connection, so callers test fd afterwards.
void ConsoleServer::Read(Connection& connection) {
  uint8_t buffer[4096];
  for (;;) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec io{buffer, sizeof buffer};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n = recvmsg(connection.fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The control space is rounded up for alignment, which can leave room for more than one
      // descriptor, so each one received is looked at.
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int received = -1;
        std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
        // Only one terminal, and only when the shell asked for it, is kept.
        if (connection.attached && connection.received_terminal < 0 && isatty(received)) {
          connection.received_terminal = received;
        } else {
          // A received descriptor is open in this process whether wanted or not; left alone, it
          // would stay open.
          close(received);
        }
      }
    }
    if (n == 0 && !connection.out.empty()) {
      // It has stopped sending; what the door has for it still goes out.
      connection.read_closed = true;
      connection.closing = true;
      return;
    }
    if (n <= 0) {  // the console went away (or the socket failed)
      Drop(connection);
      return;
    }
    // Reading goes on instead of stopping, so that the end of the stream is noticed and unread
    // bytes do not turn the close into a reset.
    if (connection.closing) continue;  // it is being let go: what it says no longer counts
    if (!connection.reader.Feed(buffer, std::size_t(n))) {
      Drop(connection);
      return;
    }
    while (auto message = connection.reader.Next()) {
      Handle(connection, *message);
      // Handling a message can close the connection or mark it closing; whatever it sent after
      // that is left alone.
      if (connection.fd < 0 || connection.closing) return;
    }
  }
}

// The first message must be a valid hello, which decides between a query, a refusal and an
// attachment. After that an attached console may send keys, breaks and shell-ready; anything else,
// a second hello included, drops it.
void ConsoleServer::Handle(Connection& connection, const ConsoleMessage& message) {
  if (!connection.greeted) {
    std::optional<ConsoleIntent> intent;
    if (message.type == ConsoleMessageType::kHello) intent = ParseHello(message.payload);
    if (!intent) {
      Drop(connection);
      return;
    }
    connection.greeted = true;
    if (*intent == ConsoleIntent::kQuery) {
      NodeInfo info = info_ ? info_() : NodeInfo{};
      // These two are the server's own knowledge and overwrite whatever the info source gave.
      info.node = node_;
      info.attached = Attached();
      Send(connection, ConsoleMessageType::kInfo, EncodeNodeInfo(info));
      connection.closing = true;
      return;
    }
    if (Connection* attached = AttachedConnection()) {
      if (*intent != ConsoleIntent::kTakeOver) {
        Send(connection, ConsoleMessageType::kRefused,
             "node " + std::to_string(node_) +
                 " has a console attached already; --force takes it over");
        connection.closing = true;
        return;
      }
      Send(*attached, ConsoleMessageType::kTakenOver,
           "another console took node " + std::to_string(node_) + " over");
      attached->closing = true;
      // Cleared here and not left to Drop, which empties the key queue for an attached console:
      // dropping the old one later would otherwise throw away the new one's keys.
      attached->attached = false;
    }
    connection.attached = true;
    connection.screen_wanted = true;
    SendScreen(connection, true);
    return;
  }
  if (!connection.attached) {
    Drop(connection);
    return;
  }
  switch (message.type) {
    case ConsoleMessageType::kKeys:
      if (std::optional<std::string> keys = ParseKeys(message.payload)) {
        // A message's keys go in whole or not at all, so an extended key is not cut in two: with
        // 8190 bytes queued, three more would make 8193 and all three are left out.
        if (keys_.size() + keys->size() <= kMostPayload) keys_ += *keys;
        return;
      }
      break;
    case ConsoleMessageType::kBreak:
      if (message.payload.empty()) {
        break_ = true;
        return;
      }
      break;
    case ConsoleMessageType::kShellReady:
      if (message.payload.empty()) {
        connection.shell_ready = true;
        return;
      }
      break;
    default:
      break;
  }
  Drop(connection);  // anything else is garbage: the console is let go
}

void ConsoleServer::Send(Connection& connection, ConsoleMessageType type,
                         std::string_view payload) {
  if (connection.fd < 0) return;
  // The stall clock starts when an empty queue gets its first bytes; otherwise a console that was
  // merely idle would look stalled at once.
  if (connection.out.empty()) connection.out_moved = NowMilliseconds();
  connection.out += EncodeMessage(type, payload);
}

// Sends as much as the socket takes now and leaves the rest queued. It may drop the connection: on
// an error, after a stall, or when a closing one is done.
void ConsoleServer::Write(Connection& connection) {
  while (connection.fd >= 0 && !connection.out.empty()) {
    // MSG_NOSIGNAL turns a vanished reader into an error return; the default signal would end the
    // door.
    ssize_t n = send(connection.fd, connection.out.data(), connection.out.size(),
                     MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      Drop(connection);
      return;
    }
    connection.out.erase(0, std::size_t(n));
    connection.out_moved = NowMilliseconds();
  }
  if (connection.fd < 0) return;
  if (connection.out.empty()) {
    // A console let go is closed once it has closed its end, or after a
    // while: closed at once, what it is still sending would cut off its
    // reading of the last message.
    if (!connection.closing) return;
    // Starts the linger the first time the queue is found empty; later calls just compare against
    // it.
    if (connection.linger_until == 0)
      connection.linger_until = NowMilliseconds() + kLingerMilliseconds;
    if (connection.read_closed || NowMilliseconds() > connection.linger_until) Drop(connection);
    return;
  }
  // A console that stops reading is let go: it never holds the door.
  if (connection.out.size() > kMostQueued ||
      NowMilliseconds() - connection.out_moved > stall_milliseconds_) {
    Drop(connection);
  }
}

// Queues a screen without writing it. `now` skips the redraw interval, but not the wait for an
// empty queue or the test for a changed screen.
void ConsoleServer::SendScreen(Connection& connection, bool now) {
  if (!connection.attached || connection.closing) return;
  // While the console is behind, only the newest screen is sent, after.
  if (!connection.out.empty()) return;
  const int64_t time = NowMilliseconds();
  if (!now && time - connection.screen_time < kRedrawMilliseconds) return;
  std::string payload = EncodeScreen(CurrentScreen());
  // screen_time is left alone here, so a change that comes right after an unchanged screen is not
  // held back by the interval.
  if (!connection.screen_wanted && payload == connection.screen_sent) return;
  Send(connection, ConsoleMessageType::kScreen, payload);
  connection.screen_sent = std::move(payload);
  connection.screen_wanted = false;
  connection.screen_time = time;
}

void ConsoleServer::Drop(Connection& connection) {
  if (connection.fd >= 0) close(connection.fd);
  connection.fd = -1;
  // A terminal the shell is still using stays open although its console has gone; ShellEnded
  // closes it.
  if (connection.received_terminal >= 0 && connection.received_terminal != shell_terminal_) {
    close(connection.received_terminal);
  }
  connection.received_terminal = -1;
  // Keys the door has not fetched yet go with the console that typed them.
  if (connection.attached) keys_.clear();
  connection.attached = false;
}

// Input comes before drawing, so a console that has just attached or been taken over is already in
// its new state when screens go out.
void ConsoleServer::Service(bool now) {
  TakeInput();
  for (auto& connection : connections_) {
    if (connection->fd >= 0) SendScreen(*connection, now);
    if (connection->fd >= 0) Write(*connection);
  }
  connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                    [](const auto& c) { return c->fd < 0; }),
                     connections_.end());
}

void ConsoleServer::TakeInput() {
  if (listener_ < 0) return;
  Accept();
  TakeMessages();
}

// The part of TakeInput without accepting. The clock is read once, so every connection is held to
// the same moment.
void ConsoleServer::TakeMessages() {
  if (listener_ < 0) return;
  const int64_t time = NowMilliseconds();
  for (auto& connection : connections_) {
    if (connection->fd >= 0 && !connection->read_closed) Read(*connection);
    if (connection->fd >= 0 && !connection->greeted && time > connection->hello_deadline) {
      Drop(*connection);
    }
    // Answers and refusals go out at once; screens wait for the next draw.
    if (connection->fd >= 0 && !connection->attached) Write(*connection);
  }
  connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                    [](const auto& c) { return c->fd < 0; }),
                     connections_.end());
}

// Asks the attached console for its terminal and waits up to five seconds for both the ready
// message and the descriptor. Gives -1 when there is no console or no terminal came. The
// descriptor stays the server's: the caller ends its use with ShellEnded and does not close it.
int ConsoleServer::TerminalForShell() {
  Connection* attached = AttachedConnection();
  if (attached == nullptr) return -1;
  // Clears the ready flag of an earlier shell, which would otherwise answer for this one.
  attached->shell_ready = false;
  SendScreen(*attached, true);
  Send(*attached, ConsoleMessageType::kShellStart);
  const int64_t deadline = NowMilliseconds() + kShellHandOverMilliseconds;
  // The door waits here for the console alone: the sysop pressed the key.
  while (attached->fd >= 0 && !(attached->shell_ready && attached->received_terminal >= 0)) {
    Write(*attached);
    if (attached->fd < 0) break;
    const int64_t left = deadline - NowMilliseconds();
    if (left <= 0) break;
    pollfd wait = {attached->fd, short(POLLIN | (attached->out.empty() ? 0 : POLLOUT)), 0};
    // Waits in slices of at most 100 ms, so Write can notice a stalled console before the whole
    // time is up. The result is not needed: Read returns at once when nothing has come.
    poll(&wait, 1, int(std::min<int64_t>(left, 100)));
    Read(*attached);
  }
  if (attached->fd < 0 || attached->received_terminal < 0) {
    if (attached->fd >= 0) Send(*attached, ConsoleMessageType::kShellEnd);
    return -1;
  }
  // From here two fields hold the same descriptor; Drop compares them so that it is not closed
  // twice.
  shell_terminal_ = attached->received_terminal;
  return shell_terminal_;
}

// Does nothing when no shell had a terminal. If the console was dropped meanwhile, no connection
// matches, but the terminal is still closed below.
void ConsoleServer::ShellEnded() {
  if (shell_terminal_ < 0) return;
  for (auto& connection : connections_) {
    if (connection->received_terminal == shell_terminal_) {
      // Cleared before Write, which may drop the connection.
      connection->received_terminal = -1;
      connection->screen_wanted = true;
      Send(*connection, ConsoleMessageType::kShellEnd);
      Write(*connection);
    }
  }
  close(shell_terminal_);
  shell_terminal_ = -1;
  // What was typed while the shell ran is not passed on to the door.
  keys_.clear();
}

// Works once; later calls return at once. The mark is set even when the door never listened, which
// stops a later Listen.
void ConsoleServer::End(std::string_view how) {
  if (ended_) return;
  ended_ = true;
  if (listener_ < 0) return;
  // The socket goes first, so no new console can connect while the last messages are sent.
  Remove();
  if (Connection* attached = AttachedConnection()) {
    // The final screen goes out even when it equals the last one sent, provided nothing is still
    // queued ahead of it.
    attached->screen_wanted = true;
    SendScreen(*attached, true);
    Send(*attached, ConsoleMessageType::kEnded, std::string(how) + end_text_);
    attached->closing = true;
  }
  // What is queued goes out, for a second at most; then every console is let go.
  const int64_t deadline = NowMilliseconds() + kEndFlushMilliseconds;
  // Each pass writes what it can, then waits for the sockets that are still full. There is no
  // linger here: a connection with an empty queue is closed straight away.
  for (;;) {
    std::vector<pollfd> waits;
    for (auto& connection : connections_) {
      if (connection->fd < 0) continue;
      if (connection->out.empty()) {
        Drop(*connection);
        continue;
      }
      Write(*connection);
      if (connection->fd >= 0 && !connection->out.empty()) {
        waits.push_back({connection->fd, POLLOUT, 0});
      }
    }
    const int64_t left = deadline - NowMilliseconds();
    if (waits.empty() || left <= 0) break;
    poll(waits.data(), waits.size(), int(left));
  }
  for (auto& connection : connections_) Drop(*connection);
  connections_.clear();
}

// The file is unlinked while the listener is still open. Closed first, the socket would look left
// behind, and another door could put its own at this path just before the unlink removed it.
void ConsoleServer::Remove() {
  if (listener_ < 0) return;
  rt::SetCrashRemovedFile("");
  unlink(socket_path_.c_str());
  close(listener_);
  listener_ = -1;
}

}  // namespace pc
