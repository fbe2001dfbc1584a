#include "line/line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "line/telnet.h"
#include "line/terminal_probe.h"
#include "line/utf8.h"

namespace line {

namespace {

constexpr std::size_t kOutputBufferSize = 4096;
// Input is taken from the line only as far as the door asks for it: what the
// caller typed ahead stays in the connection for the board when the door
// ends, as it stayed in the FOSSIL driver's buffer. A socket is looked into
// (MSG_PEEK) a chunk at a time and the bytes the door took are read off it
// in one read once the chunk is used up, or at the end: two system calls a
// chunk, not two a byte, under a flood. A terminal or a pipe, which cannot
// be looked into, is read a byte at a time.
constexpr std::size_t kPeekChunk = 4096;

// Raw mode at the speed the line has, flow control as it was set.
bool MakeRaw(int fd, const termios& saved) {
  termios raw = saved;
  cfmakeraw(&raw);
  raw.c_iflag |= saved.c_iflag & (IXON | IXOFF | IXANY);
  raw.c_cflag |= CREAD;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

long MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return long(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// A write to a line that cannot take more waits this long at most before the
// door goes on (the rest stays queued), so the watch and the limits keep
// running while a caller does not read.
constexpr int kWriteWaitMilliseconds = 50;
// Output that has not moved for this long is stuck: the door stops waiting
// for it until it moves again (a slow line that drains keeps moving).
constexpr long kStuckMilliseconds = 1000;
// At this much queued output a write waits for the line to take some, so a
// caller who never reads cannot fill the memory before the stall ends the
// call.
constexpr std::size_t kMaxQueued = kMaxQueuedOutput;
static_assert(kOutputBufferSize < kMaxQueued);

// A serial line's carrier (DCD) shows in no poll(): a waiting door looks at
// it this often.
constexpr int kCarrierLookMilliseconds = 1000;

bool (*stop_check)() = nullptr;

// Input queue, output queue and the descriptor work shared by the backends.
// A backend says how carrier and DTR work on its kind of connection.
//
// Writes never block: the output descriptor is written only as far as it
// takes at once, waiting in poll() with a short bound; what it does not take
// stays queued, in order. Output that has not moved for the stall time
// counts as the carrier lost.
class DescriptorLine : public Line {
 public:
  DescriptorLine(int in_fd, int out_fd, int stall_seconds)
      : in_fd_(in_fd), out_fd_(out_fd), stall_milliseconds_(long(stall_seconds) * 1000) {
    out_is_socket_ = IsSocket(out_fd);
    in_is_socket_ = in_fd == out_fd ? out_is_socket_ : IsSocket(in_fd);
  }
  ~DescriptorLine() override {
    SendAll();
    ReadOffTaken();
  }

  std::optional<uint8_t> Peek() override {
    Fill();
    if (!InputReady()) return std::nullopt;
    return input_[input_next_];
  }

  std::optional<uint8_t> Read() override {
    Fill();
    if (!InputReady()) return std::nullopt;
    const uint8_t byte = input_[input_next_++];
    // A socket's chunk used up: what the door took leaves the connection
    // now, so that a wait on the descriptor sees only bytes the door has not
    // seen.
    if (input_next_ == input_end_) ReadOffTaken();
    return byte;
  }

  void Write(uint8_t byte) override {
    if (out_fd_ < 0 || gone_) return;
    buffer_[queued_++] = char(byte);
    queued_since_look_ = true;
    if (queued_ == buffer_.size() || Queued() >= kMaxQueued) SendWhenFull();
  }

  // As Write of each byte, a bufferful at a time. A block that fills the
  // buffer anyway and stays within the queue's bound is offered to the line
  // at once behind what is queued, as the full buffer would be.
  void WriteBlock(std::string_view bytes) override {
    if (out_fd_ >= 0 && !gone_ && bytes.size() >= buffer_.size() &&
        Queued() + bytes.size() < kMaxQueued) {
      if (LoseOutputIfStalled()) return;
      SendQueued(OutputStuck() ? 0 : kWriteWaitMilliseconds, bytes);
      return;
    }
    while (!bytes.empty() && out_fd_ >= 0 && !gone_) {
      std::size_t n = std::min(bytes.size(), buffer_.size() - queued_);
      const std::size_t queued = Queued();
      if (queued + n > kMaxQueued) n = queued < kMaxQueued ? kMaxQueued - queued : 1;
      std::memcpy(buffer_.data() + queued_, bytes.data(), n);
      queued_ += n;
      queued_since_look_ = true;
      bytes.remove_prefix(n);
      if (queued_ == buffer_.size() || Queued() >= kMaxQueued) SendWhenFull();
    }
  }

  WaitNeeds PrepareWait() override {
    WaitNeeds needs;
    if (gone_) return needs;
    SendQueued(0);
    if (!HoldingInput()) needs.input = in_fd_;
    if (InputReady()) needs.milliseconds = 0;
    if (Queued() > 0 && !gone_) {
      needs.output = out_fd_;
      const long waited = WaitingFor();
      if (stall_milliseconds_ > 0 && waited >= 0 && needs.milliseconds < 0) {
        needs.milliseconds = int(std::max(0L, stall_milliseconds_ + 1 - waited));
      }
    }
    return needs;
  }

  // A flush reads off what the door took of the chunk looked at, too: a
  // program that ends without closing its line (an exit, a break) leaves
  // the connection holding only what the door has not taken.
  void Flush() override {
    ReadOffTaken();
    SendAll();
    Drain();
  }

  void FlushWithin(int milliseconds) override {
    ReadOffTaken();
    const long until = MonotonicMilliseconds() + std::max(0, milliseconds);
    while (Queued() > 0 && !gone_ && !LoseOutputIfStalled()) {
      const long left = until - MonotonicMilliseconds();
      if (left <= 0) {
        LoseOutput();
        return;
      }
      SendQueued(int(std::min<long>(left, kWriteWaitMilliseconds)));
    }
  }

  // The door asks before every byte it sends. While output only flows into
  // the buffer, the last look's answer stands (a look costs a system call):
  // the connection is looked at again when it is asked twice with no byte
  // queued between, after every time the buffer goes out (a failed write
  // ends the carrier at once), and on every input poll. Stuck output is
  // looked at every time.
  bool Carrier() override {
    if (gone_ || LoseOutputIfStalled()) return false;
    if (queued_since_look_) {
      queued_since_look_ = false;
      return true;
    }
    return ConnectionHolds();
  }

  int InputDescriptor() const override { return gone_ ? -1 : in_fd_; }

 protected:
  // Whether the connection holds now, asked by Carrier() while no end has
  // been seen on the descriptors. A hung-up peer is an end for good.
  virtual bool ConnectionHolds() {
    if (PeerHungUp()) gone_ = true;
    return !gone_;
  }
  // Waits until what the device has taken has left it too (a serial line's
  // own buffer), as long as it moves.
  virtual void Drain() {}

  bool PeerHungUp() const {
    pollfd fds[2] = {{in_fd_, POLLIN | POLLRDHUP, 0}, {out_fd_, 0, 0}};
    nfds_t count = out_fd_ == in_fd_ ? 1 : 2;
    int ready;
    do {
      ready = poll(fds, count, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    constexpr short kGone = POLLHUP | POLLRDHUP | POLLERR | POLLNVAL;
    return (fds[0].revents & kGone) != 0 || (count == 2 && (fds[1].revents & kGone) != 0);
  }

  std::size_t Queued() const { return spill_.size() - spill_sent_ + queued_; }

  // How long the output has waited for the line to take more, or -1 while
  // it flows (no clock is read then: the door asks before every byte).
  long WaitingFor() const {
    return blocked_since_ < 0 ? -1 : MonotonicMilliseconds() - blocked_since_;
  }

  // Whether the queued output has not moved for kStuckMilliseconds; only asks.
  bool OutputStuck() const { return WaitingFor() >= kStuckMilliseconds; }

  // Output that has not moved for the stall time loses the carrier for good
  // and the queued output is dropped (LoseOutput). True when the line is
  // gone, now or before.
  bool LoseOutputIfStalled() {
    if (gone_ || stall_milliseconds_ == 0 || Queued() == 0) return gone_;
    // Both readings are whole milliseconds, cut down: only more than the
    // stall time between them is sure to be the whole stall time.
    if (WaitingFor() <= stall_milliseconds_) return false;
    LoseOutput();
    return true;
  }

  void LoseOutput() {
    gone_ = true;
    spill_.clear();
    spill_sent_ = 0;
    queued_ = 0;
    blocked_since_ = -1;
  }

  // A full buffer, or the queue at its bound: it goes out as far as the line
  // takes it. A door that only reads and echoes may never ask for the
  // carrier: the stall is seen here too, and then no more input comes.
  void SendWhenFull() {
    if (LoseOutputIfStalled()) return;
    if (Queued() >= kMaxQueued) {
      WaitForRoom();
    } else {
      SendQueued(OutputStuck() ? 0 : kWriteWaitMilliseconds);
    }
  }

  // Writes what the descriptor takes of the queue and then of `more`,
  // waiting up to `wait_ms` in all for it to take more; what it does not
  // take stays queued, `more` last. A failed write means the peer is gone;
  // the rest is dropped. The next carrier question looks at the connection
  // again.
  void SendQueued(int wait_ms, std::string_view more = {});

  // A full queue: waits until the line has taken some of it, as long as the
  // output moves; stuck for the stall time, the carrier is lost. Without a
  // stall time, and when the program is to stop, the wait gives up and the
  // queue goes past its bound.
  void WaitForRoom() {
    while (Queued() >= kMaxQueued && !gone_ && !LoseOutputIfStalled() && !StopRequested()) {
      if (GiveUpWithoutStallTime()) break;
      SendQueued(kWriteWaitMilliseconds);
    }
    // However the wait ended, the buffer is empty for the next byte: what
    // the line did not take waits behind the rest.
    if (!gone_) SendQueued(0);
  }

  static bool StopRequested() { return stop_check != nullptr && stop_check(); }

  // While the queue is all but full, input stays in the connection: a
  // caller who types on and never reads gets no more echoes queued, and
  // the program goes on with everything else until the line takes its
  // output or the stall time ends the call.
  bool HoldingInput() const { return Queued() >= kMaxQueued - kOutputBufferSize; }

  // Whether the door may take the next byte it has looked at: not while the
  // input is held, nor once the line is gone (the rest stays in the
  // connection, as it would with a byte at a time).
  bool InputReady() const { return input_next_ < input_end_ && !gone_ && !HoldingInput(); }

  // Reads off the socket the bytes the door has taken of the chunk looked
  // at. They are there, so this never waits; should they have gone (another
  // reader), nothing more is read. A failure means the peer is gone. The
  // bytes are read over their own copy in the chunk, which the door is done
  // with.
  void ReadOffTaken() {
    if (!in_is_socket_) return;
    while (read_off_ < input_next_ && !closed_) {
      const ssize_t n =
          recv(in_fd_, input_.data() + read_off_, input_next_ - read_off_, MSG_DONTWAIT);
      if (n > 0) {
        read_off_ += std::size_t(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) gone_ = true;
        read_off_ = input_next_;
      }
    }
  }

  // Sends everything queued, waiting as long as the output moves; stuck for
  // the stall time, the carrier is lost. Without a stall time it gives up
  // after the default one and leaves the rest queued, so even then the door
  // never waits for good; once the program is to stop, it gives up as soon
  // as the line takes no more.
  void SendAll() {
    while (Queued() > 0 && !gone_ && !LoseOutputIfStalled()) {
      if (GiveUpWithoutStallTime() || (WaitingFor() >= 0 && StopRequested())) return;
      SendQueued(kWriteWaitMilliseconds);
    }
  }

  // Without a stall time a wait for the line gives up after the default one,
  // the output kept. With one, only LoseOutputIfStalled ends the wait: a
  // second reading of the clock here could give up a millisecond before the
  // stall is seen, and the line would keep a carrier it has lost.
  bool GiveUpWithoutStallTime() const {
    return stall_milliseconds_ == 0 && WaitingFor() >= long(kDefaultStallSeconds) * 1000;
  }

  // Closes the connection for good: a socket is shut down both ways and the
  // descriptors are pointed at /dev/null, so the peer sees the end and the
  // numbers are not reused by a later open of this process.
  void CloseConnection() {
    if (closed_) return;
    SendAll();
    ReadOffTaken();
    closed_ = true;
    gone_ = true;
    input_next_ = input_end_ = read_off_ = 0;
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : {in_fd_, out_fd_}) {
      if (fd < 0) continue;
      shutdown(fd, SHUT_RDWR);
      if (null_fd >= 0) {
        dup2(null_fd, fd);
      } else {
        close(fd);
      }
    }
    if (null_fd >= 0) close(null_fd);
  }

  int in_fd_;
  int out_fd_;
  long stall_milliseconds_;  // 0: output never counts as stuck for good
  bool gone_ = false;
  bool closed_ = false;
  bool queued_since_look_ = false;  // bytes queued, nothing else, since the last look
  bool out_is_socket_ = false;
  bool in_is_socket_ = false;

 private:
  static bool IsSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
  }

  // Takes what the line has ready into the input queue: a socket's next
  // chunk looked at (it stays in the connection until taken), else a byte.
  void Fill() {
    if (input_next_ < input_end_ || gone_ || HoldingInput()) return;
    // The last chunk is all taken and read off (Read saw to it).
    input_next_ = input_end_ = read_off_ = 0;
    if (in_is_socket_) {
      ssize_t n;
      do {
        n = recv(in_fd_, input_.data(), input_.size(), MSG_PEEK | MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
      if (n > 0) {
        input_end_ = std::size_t(n);
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        gone_ = true;  // end of file, or the peer reset the connection
      }
      return;
    }
    pollfd in = {in_fd_, POLLIN, 0};
    int ready;
    do {
      ready = poll(&in, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return;
    if ((in.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      if (in.revents & POLLNVAL) gone_ = true;
      return;
    }
    ssize_t n;
    do {
      n = read(in_fd_, input_.data(), 1);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      input_end_ = 1;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      gone_ = true;  // end of file, or the peer hung up (EIO on a pty)
    }
  }

  // One write that never blocks: a socket is sent to with MSG_DONTWAIT,
  // any other descriptor is non-blocking already (see StdioOrFdLine).
  ssize_t WriteSome(const char* data, std::size_t size) {
    if (out_is_socket_) return send(out_fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    return write(out_fd_, data, size);
  }

  // What the door has looked at: a socket's chunk, or the byte read. It has
  // taken [0, input_next_) of it; of a socket's, [read_off_, input_next_)
  // is still in the connection.
  std::array<uint8_t, kPeekChunk> input_;
  std::size_t input_next_ = 0;
  std::size_t input_end_ = 0;
  std::size_t read_off_ = 0;
  // Output waits in buffer_ (the newest) and, where the line has not taken
  // it yet, in spill_ (older, from spill_sent_ on): spill_ goes out first.
  std::array<char, kOutputBufferSize> buffer_;
  std::size_t queued_ = 0;
  std::string spill_;
  std::size_t spill_sent_ = 0;
  long blocked_since_ = -1;  // when the line last took nothing more; -1 while it flows
};

void DescriptorLine::SendQueued(int wait_ms, std::string_view more) {
  queued_since_look_ = false;
  long deadline = -1;
  std::size_t buffer_sent = 0;
  std::size_t more_sent = 0;
  while (!gone_) {
    // The oldest first: the spill, the buffer, then `more`.
    const char* data = more.data() + more_sent;
    std::size_t size = more.size() - more_sent;
    std::size_t* sent = &more_sent;
    if (spill_sent_ < spill_.size()) {
      data = spill_.data() + spill_sent_;
      size = spill_.size() - spill_sent_;
      sent = &spill_sent_;
    } else if (buffer_sent < queued_) {
      data = buffer_.data() + buffer_sent;
      size = queued_ - buffer_sent;
      sent = &buffer_sent;
    }
    if (size == 0) break;
    ssize_t n = WriteSome(data, size);
    if (n > 0) {
      *sent += std::size_t(n);
      blocked_since_ = -1;  // it moved: a stall starts counting afresh
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const long now = MonotonicMilliseconds();
      if (blocked_since_ < 0) blocked_since_ = now;
      if (deadline < 0) deadline = now + wait_ms;
      if (now >= deadline) break;
      pollfd out = {out_fd_, POLLOUT, 0};
      if (poll(&out, 1, int(deadline - now)) < 0 && errno != EINTR) break;
    } else {
      LoseOutput();
      return;
    }
  }
  if (spill_sent_ == spill_.size()) {
    spill_.clear();
    spill_sent_ = 0;
  } else if (spill_sent_ >= kOutputBufferSize) {
    spill_.erase(0, spill_sent_);  // keeps the queue from creeping through memory
    spill_sent_ = 0;
  }
  // What the line did not take of the buffer, then of `more`, waits behind
  // the older rest.
  spill_.append(buffer_.data() + buffer_sent, queued_ - buffer_sent);
  spill_.append(more.substr(more_sent));
  queued_ = 0;
}

// Makes a descriptor non-blocking while the line holds it; gives back the
// flags to restore, or -1.
int MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0) return -1;
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

// Waits until a tty's output buffer is empty, as long as it keeps moving; the
// stall time (or a second, with no stall time) without movement ends the wait.
void WaitForTerminalOutput(int fd, long stall_milliseconds) {
  const long give_up_after = stall_milliseconds > 0 ? stall_milliseconds : kStuckMilliseconds;
  int left = 0;
  long moved = MonotonicMilliseconds();
  int last = -1;
  while (ioctl(fd, TIOCOUTQ, &left) == 0 && left > 0) {
    if (left != last) {
      last = left;
      moved = MonotonicMilliseconds();
    } else if (MonotonicMilliseconds() - moved >= give_up_after) {
      return;
    }
    timespec pause = {0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
}

// fd:N and stdio: carrier is an open peer; DTR off closes the connection.
// The descriptors are marked close-on-exec, so no program the door starts
// gets the caller's line, and non-blocking while the line is open (a socket
// is left alone: it is sent to without waiting). A terminal handed over
// this way (a getty's or an ssh session's) is put in raw mode like a serial
// line, and back after.
class StdioOrFdLine final : public DescriptorLine {
 public:
  StdioOrFdLine(int in_fd, int out_fd, int stall_seconds)
      : DescriptorLine(in_fd, out_fd, stall_seconds) {
    for (int fd : {in_fd, out_fd}) {
      int flags = fcntl(fd, F_GETFD);
      if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    for (int fd : {in_fd, out_fd}) {
      if (tty_fd_ < 0 && isatty(fd) && tcgetattr(fd, &saved_) == 0 && MakeRaw(fd, saved_)) {
        tty_fd_ = fd;
      }
    }
    if (!out_is_socket_) saved_out_flags_ = MakeNonBlocking(out_fd);
  }
  ~StdioOrFdLine() override {
    SendAll();
    if (closed_) return;
    if (tty_fd_ >= 0) {
      // A pty whose other end does not read never empties: the wait is bounded.
      WaitForTerminalOutput(tty_fd_, stall_milliseconds_);
      tcsetattr(tty_fd_, TCSANOW, &saved_);
    }
    if (saved_out_flags_ >= 0) fcntl(out_fd_, F_SETFL, saved_out_flags_);
  }
  void SetDtr(bool on) override {
    if (!on) CloseConnection();
  }

 private:
  int tty_fd_ = -1;
  termios saved_{};
  int saved_out_flags_ = -1;
};

// A serial tty in raw mode at the speed it had, non-blocking. Carrier is
// DCD; where the device has no modem lines (a pty), a hung-up peer counts as
// the carrier lost. A line draining at its own speed keeps moving, so it is
// never taken for a stalled one.
class SerialLine final : public DescriptorLine {
 public:
  SerialLine(int fd, const termios& saved, int stall_seconds)
      : DescriptorLine(fd, fd, stall_seconds), saved_(saved) {}
  ~SerialLine() override {
    Flush();
    tcsetattr(in_fd_, TCSANOW, &saved_);
    close(in_fd_);
  }

  // DCD is read on every question: beside the line's speed the ioctl costs
  // nothing, and a modem that drops it is seen before the next byte.
  bool Carrier() override {
    if (gone_ || LoseOutputIfStalled()) return false;
    return ConnectionHolds();
  }

  void SetDtr(bool on) override {
    int bits = TIOCM_DTR;
    ioctl(in_fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
  }

  WaitNeeds PrepareWait() override {
    WaitNeeds needs = DescriptorLine::PrepareWait();
    if (needs.milliseconds < 0 || needs.milliseconds > kCarrierLookMilliseconds) {
      needs.milliseconds = kCarrierLookMilliseconds;
    }
    return needs;
  }

 protected:
  bool ConnectionHolds() override {
    int status = 0;
    if (ioctl(in_fd_, TIOCMGET, &status) == 0) return (status & TIOCM_CAR) != 0;
    return DescriptorLine::ConnectionHolds();
  }
  void Drain() override {
    if (!gone_) WaitForTerminalOutput(in_fd_, stall_milliseconds_);
  }

 private:
  termios saved_;
};

// A line over another that changes the bytes on their way: Take turns each
// byte coming in into the door's byte, or nothing while a sequence is not
// whole; Write sends the door's bytes on as the inner line needs them. Input
// is taken from the inner line only as far as the door asks (one byte at a
// time).
class FilterLine : public Line {
 public:
  explicit FilterLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

  std::optional<uint8_t> Peek() final {
    Fill();
    return pending_;
  }
  std::optional<uint8_t> Read() final {
    Fill();
    std::optional<uint8_t> byte = pending_;
    pending_.reset();
    return byte;
  }
  void Flush() final { inner_->Flush(); }
  void FlushWithin(int milliseconds) final { inner_->FlushWithin(milliseconds); }
  WaitNeeds PrepareWait() final {
    WaitNeeds needs = inner_->PrepareWait();
    if (pending_) needs.milliseconds = 0;
    return needs;
  }
  bool Carrier() final { return inner_->Carrier(); }
  void SetDtr(bool on) final { inner_->SetDtr(on); }
  int InputDescriptor() const final { return inner_->InputDescriptor(); }

 protected:
  virtual std::optional<uint8_t> Take(uint8_t raw) = 0;
  Line& inner() { return *inner_; }

 private:
  // Takes at most kMostPerPoll bytes a poll: a flood of bytes that make no
  // byte for the door (telnet commands, malformed UTF-8) leaves the poll
  // with nothing, so the program's watch and its other sources get their
  // turn; the rest waits in the connection.
  void Fill() {
    for (int taken = 0; !pending_ && taken < kMostPerPoll; ++taken) {
      std::optional<uint8_t> raw = inner_->Read();
      if (!raw) return;
      pending_ = Take(*raw);
    }
  }

  static constexpr int kMostPerPoll = 256;

  std::unique_ptr<Line> inner_;
  std::optional<uint8_t> pending_;
};

// A telnet connection over another line: commands stripped coming in, 0xFF
// doubled going out; where the door speaks first, its offer goes out at once
// and each request is answered as it comes.
class TelnetLine final : public FilterLine {
 public:
  TelnetLine(std::unique_ptr<Line> inner, TelnetMode mode) : FilterLine(std::move(inner)) {
    if (mode == TelnetMode::kNegotiate) {
      filter_.StartNegotiation();
      SendAnswers();
    }
  }

  void Write(uint8_t byte) override {
    inner().Write(byte);
    if (byte == kTelnetIac) inner().Write(byte);
  }

 private:
  std::optional<uint8_t> Take(uint8_t raw) override {
    std::optional<uint8_t> byte = filter_.Feed(raw);
    SendAnswers();
    return byte;
  }
  // Answers are telnet commands already: they go out as they are.
  void SendAnswers() {
    for (char byte : filter_.TakeAnswers()) inner().Write(uint8_t(byte));
  }

  TelnetInput filter_;
};

// A caller on a UTF-8 terminal over another line: CP437 going out becomes
// UTF-8, UTF-8 coming in becomes CP437.
class Utf8Line final : public FilterLine {
 public:
  explicit Utf8Line(std::unique_ptr<Line> inner) : FilterLine(std::move(inner)) {}

  void Write(uint8_t byte) override {
    for (char out : Cp437AsUtf8(byte)) inner().Write(uint8_t(out));
  }

 private:
  std::optional<uint8_t> Take(uint8_t raw) override { return decoder_.Feed(raw); }

  Utf8Input decoder_;
};

// Over a line whose terminal was asked for its cursor position: answers that
// come after the probe gave up (a slow link) are taken out of the input, as
// many as are still owed, so they never become keys; the keys typed during
// the probe come first. An answer is taken out only when it has arrived
// whole: a lone Esc the caller types is never held back waiting for more.
class LateAnswerLine final : public Line {
 public:
  LateAnswerLine(std::unique_ptr<Line> inner, std::string typed, int owed)
      : inner_(std::move(inner)), pending_(typed.begin(), typed.end()), owed_(owed) {}

  std::optional<uint8_t> Peek() override {
    Fill();
    if (pending_.empty()) return std::nullopt;
    return pending_.front();
  }
  std::optional<uint8_t> Read() override {
    Fill();
    if (pending_.empty()) return std::nullopt;
    uint8_t byte = pending_.front();
    pending_.pop_front();
    return byte;
  }
  void Write(uint8_t byte) override { inner_->Write(byte); }
  void WriteBlock(std::string_view bytes) override { inner_->WriteBlock(bytes); }
  void Flush() override { inner_->Flush(); }
  void FlushWithin(int milliseconds) override { inner_->FlushWithin(milliseconds); }
  WaitNeeds PrepareWait() override {
    WaitNeeds needs = inner_->PrepareWait();
    if (!pending_.empty()) needs.milliseconds = 0;
    return needs;
  }
  bool Carrier() override { return inner_->Carrier(); }
  void SetDtr(bool on) override { inner_->SetDtr(on); }
  int InputDescriptor() const override { return inner_->InputDescriptor(); }

 private:
  // Takes input until there is a key for the door or the inner line has
  // nothing more now.
  void Fill() {
    while (pending_.empty()) {
      std::optional<uint8_t> byte = inner_->Read();
      if (!byte) return;
      if (owed_ == 0) {
        pending_.push_back(*byte);
        return;
      }
      std::string keys;
      bool answered = scanner_.Feed(*byte, &keys).has_value();
      while (scanner_.Holding()) {
        std::optional<uint8_t> next = inner_->Read();
        if (!next) {
          scanner_.Release(&keys);
          break;
        }
        answered = scanner_.Feed(*next, &keys).has_value();
      }
      if (answered) --owed_;
      pending_.insert(pending_.end(), keys.begin(), keys.end());
    }
  }

  std::unique_ptr<Line> inner_;
  std::deque<uint8_t> pending_;
  int owed_;
  CursorReportScanner scanner_;
};

struct ProbeResult {
  TerminalVerdict verdict = TerminalVerdict::kNoAnswer;
  std::string typed;  // keys the caller typed during the probe
  int owed = 0;       // answers that did not come in time
};

// Asks the terminal on `line` (terminal_probe.h), waiting in poll() for the
// answers until they are in or the probe's time is up, then takes the
// probe's character off the screen.
ProbeResult ProbeTerminal(Line& line) {
  for (char byte : kProbeRequest) line.Write(uint8_t(byte));
  line.Flush();
  const long deadline = MonotonicMilliseconds() + kProbeMilliseconds;
  CursorReportScanner scanner;
  std::vector<CursorReport> reports;
  ProbeResult result;
  while (reports.size() < std::size_t(kProbeAnswers)) {
    if (std::optional<uint8_t> byte = line.Read()) {
      if (std::optional<CursorReport> report = scanner.Feed(*byte, &result.typed)) {
        reports.push_back(*report);
      }
      continue;
    }
    // The line may hold input it has taken in already, or need to wake
    // for its own sake sooner: it says so.
    const Line::WaitNeeds needs = line.PrepareWait();
    const long left = deadline - MonotonicMilliseconds();
    if (needs.input < 0 || left <= 0 || !line.Carrier()) break;
    long timeout = left;
    if (needs.milliseconds >= 0 && needs.milliseconds < timeout) timeout = needs.milliseconds;
    pollfd in = {needs.input, POLLIN, 0};
    if (poll(&in, 1, int(timeout)) < 0 && errno != EINTR) break;
  }
  scanner.Release(&result.typed);
  result.verdict = JudgeTerminal(reports);
  result.owed = kProbeAnswers - int(reports.size());
  const std::string_view erase =
      result.verdict == TerminalVerdict::kUtf8 ? kProbeEraseOneColumn : kProbeEraseTwoColumns;
  for (char byte : erase) line.Write(uint8_t(byte));
  line.Flush();
  return result;
}

// No caller: what is sent goes nowhere, no key ever comes, the carrier holds.
class NoLine final : public Line {
 public:
  std::optional<uint8_t> Peek() override { return std::nullopt; }
  std::optional<uint8_t> Read() override { return std::nullopt; }
  void Write(uint8_t) override {}
  void Flush() override {}
  WaitNeeds PrepareWait() override { return {}; }
  bool Carrier() override { return true; }
  void SetDtr(bool) override {}
  int InputDescriptor() const override { return -1; }
};

std::string ErrnoText(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Whether `fd` is open and can be read (O_RDONLY, O_RDWR) or written
// (O_WRONLY, O_RDWR) as `mode` asks: a caller's line must carry both ways, so
// a write-only pipe (a door's own standard output) is no line. Sockets are
// always O_RDWR.
bool OpenFor(int fd, int mode, std::string_view setting, std::string* error) {
  int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
  if (flags < 0) {
    errno = EBADF;
    *error = ErrnoText(setting);
    return false;
  }
  const int access = flags & O_ACCMODE;
  const bool ok = mode == O_RDWR     ? access == O_RDWR
                  : mode == O_RDONLY ? access != O_WRONLY
                                     : access != O_RDONLY;
  if (!ok) {
    *error = std::string(setting) + ": descriptor " + std::to_string(fd) + " is not open for " +
             (mode == O_RDWR     ? "both reading and writing"
              : mode == O_RDONLY ? "reading"
                                 : "writing");
    return false;
  }
  // A socket carries a line only as a stream: datagrams (a UDP socket) lose
  // and cut bytes.
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type != SOCK_STREAM) {
    *error = std::string(setting) + ": descriptor " + std::to_string(fd) +
             " is a socket that carries no stream";
    return false;
  }
  return true;
}

std::unique_ptr<Line> OpenSerial(const std::string& path, int stall_seconds, std::string* error) {
  // Non-blocking open, so a line without carrier does not hold us up.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = ErrnoText(path);
    return nullptr;
  }
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    *error = ErrnoText(path);
    close(fd);
    return nullptr;
  }
  if (!MakeRaw(fd, saved)) {
    *error = ErrnoText(path);
    close(fd);
    return nullptr;
  }
  return std::make_unique<SerialLine>(fd, saved, stall_seconds);
}

}  // namespace

void SetStopCheck(bool (*stop)()) {
  stop_check = stop;
}

std::unique_ptr<Line> OpenLine(const LineSetting& setting, std::string* error,
                               std::optional<TerminalVerdict>* verdict) {
  std::string ignored;
  if (error == nullptr) error = &ignored;

  const std::string text = FormatLineSetting(setting);
  std::unique_ptr<Line> opened;
  switch (setting.kind) {
    case LineKind::kStdio:
      if (OpenFor(0, O_RDONLY, text, error) && OpenFor(1, O_WRONLY, text, error)) {
        opened = std::make_unique<StdioOrFdLine>(0, 1, setting.stall_seconds);
      }
      break;
    case LineKind::kDescriptor:
      if (OpenFor(setting.descriptor, O_RDWR, text, error)) {
        opened = std::make_unique<StdioOrFdLine>(setting.descriptor, setting.descriptor,
                                                 setting.stall_seconds);
      }
      break;
    case LineKind::kDevice:
      opened = OpenSerial(setting.path, setting.stall_seconds, error);
      break;
    case LineKind::kNone:
      opened = std::make_unique<NoLine>();
      break;
    case LineKind::kDoor32:
      *error = text + ": no DOOR32.SYS handle was handed over";
      break;
  }
  if (opened && setting.telnet != TelnetMode::kOff) {
    opened = std::make_unique<TelnetLine>(std::move(opened), setting.telnet);
  }
  if (verdict != nullptr) verdict->reset();
  bool utf8 = setting.utf8 == Utf8Mode::kOn;
  if (opened && setting.utf8 == Utf8Mode::kAuto) {
    ProbeResult probe = ProbeTerminal(*opened);
    utf8 = probe.verdict == TerminalVerdict::kUtf8;
    if (verdict != nullptr) *verdict = probe.verdict;
    if (probe.owed > 0 || !probe.typed.empty()) {
      opened =
          std::make_unique<LateAnswerLine>(std::move(opened), std::move(probe.typed), probe.owed);
    }
  }
  if (opened && utf8) opened = std::make_unique<Utf8Line>(std::move(opened));
  return opened;
}

std::unique_ptr<Line> OpenLine(std::string_view setting, std::string* error,
                               std::optional<TerminalVerdict>* verdict) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  std::optional<LineSetting> parsed = ParseLineSetting(setting, error);
  if (!parsed) return nullptr;
  return OpenLine(*parsed, error, verdict);
}

}  // namespace line
