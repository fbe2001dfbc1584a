#pragma once
// The Linux implementations of the OS services.

#include <poll.h>

#include <functional>
#include <vector>

#include "door/platform/os_services.h"

namespace pc {

// The local clock through the libc time calls, so libfaketime works on it.
class LinuxClock final : public Clock {
 public:
  LocalTime Now() override;
};

// nanosleep, resumed after signals until the whole time has passed.
class LinuxSleeper final : public Sleeper {
 public:
  void Sleep(uint32_t microseconds) override;
};

// getcwd() and chdir().
class LinuxDirectories final : public Directories {
 public:
  uint16_t GetCurrent(std::string* path) override;
  bool SetCurrent(const std::string& path) override;
};

// One poll() on the list's descriptors; a signal ends it early.
class PollWaiter final : public InputWaiter {
 public:
  void Wait(const WaitList& list) override;

 private:
  std::vector<pollfd> fds_;  // kept from wait to wait
};

// Runs a program as a child process with the sysop's terminal as its
// standard input, output and error (all /dev/null when there is none: a
// headless door's standard files may be the caller's line), the
// door's own terminal handling stepped aside for it. A terminal that is no
// session's controlling terminal (an attached console's) becomes the
// child's, in a session of its own. The door ignores
// Ctrl-C and Ctrl-\ while the child runs; the caller's line is never
// inherited (the line backends open it close-on-exec).
class ChildRunner final : public ProgramRunner {
 public:
  struct Handover {
    std::function<int()> terminal;    // descriptor of the sysop's terminal, or -1
    std::function<void()> release;    // before the child starts
    std::function<void()> take_back;  // after it ended
  };
  explicit ChildRunner(Handover handover) : handover_(std::move(handover)) {}
  std::optional<int> Run(const std::string& program,
                         const std::vector<std::string>& arguments) override;

 private:
  Handover handover_;
};

}  // namespace pc
