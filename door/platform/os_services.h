#pragma once
// The operating-system services behind the emulated PC, each a small
// interface with a Linux implementation (linux_services.h) and fakes that
// record calls (testing/fakes.h, for tests only).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc {

struct LocalTime {
  uint16_t year = 1980;
  uint8_t month = 1;    // 1-12
  uint8_t day = 1;      // 1-31
  uint8_t weekday = 0;  // 0 Sunday
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(uint32_t microseconds) = 0;
};

// The local keyboard as DOS gives it: key bytes, an extended key as 0 and
// its scan code.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Non-blocking: a key byte is waiting.
  virtual bool KeyWaiting() = 0;
  // Waits for a key byte; 0 at once when no key can ever come (headless).
  virtual uint8_t ReadKey() = 0;
  // Drops every key typed so far.
  virtual void Flush() = 0;
  // The descriptor to poll() for keys, or -1.
  virtual int InputDescriptor() const = 0;
};

// Runs a program with the sysop's terminal and gives its exit code; nothing
// when it cannot be started.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual std::optional<int> Run(const std::string& program,
                                 const std::vector<std::string>& arguments) = 0;
};

// The current directory.
class Directories {
 public:
  virtual ~Directories() = default;
  // Fills `path` with the current directory's; gives 0, or the DOS error
  // number of the failure.
  virtual uint16_t GetCurrent(std::string* path) = 0;
  // Makes `path` the current directory; false when it cannot be.
  virtual bool SetCurrent(const std::string& path) = 0;
};

// What one wait looks at: descriptors with the events each waits for, and
// the nearest deadline in milliseconds from now (-1: none).
class WaitList {
 public:
  static constexpr uint8_t kReadable = 1;
  static constexpr uint8_t kWritable = 2;

  struct Entry {
    int descriptor;
    uint8_t events;
  };

  // A descriptor below 0 is left out.
  void Watch(int descriptor, uint8_t events = kReadable) {
    if (descriptor >= 0) entries_.push_back({descriptor, events});
  }
  // Keeps the nearer of the deadlines; a negative one is none.
  void Deadline(int milliseconds) {
    if (milliseconds < 0) return;
    if (milliseconds_ < 0 || milliseconds < milliseconds_) milliseconds_ = milliseconds;
  }
  // Something is to be done already: the wait only looks.
  void ReadyNow() { Deadline(0); }

  const std::vector<Entry>& Entries() const { return entries_; }
  int Milliseconds() const { return milliseconds_; }
  // Empties the list; the memory is kept for the next wait.
  void Clear() {
    entries_.clear();
    milliseconds_ = -1;
  }

 private:
  std::vector<Entry> entries_;
  int milliseconds_ = -1;
};

// Sleeps until one of the list's descriptors is ready for what it waits
// for, or a signal comes, at most until the list's deadline (none: until
// then).
class InputWaiter {
 public:
  virtual ~InputWaiter() = default;
  virtual void Wait(const WaitList& list) = 0;
};

}  // namespace pc
