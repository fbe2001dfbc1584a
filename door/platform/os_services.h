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

// Sleeps until one of the descriptors has input, at most `milliseconds`.
class InputWaiter {
 public:
  virtual ~InputWaiter() = default;
  virtual void Wait(const std::vector<int>& descriptors, int milliseconds) = 0;
};

}  // namespace pc
