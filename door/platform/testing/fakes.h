#pragma once
// Fakes and recorders of the emulated PC for tests, never linked by a
// program: a recorder of interrupt calls that answers through scripted
// handlers, and fakes of the OS services.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/platform/interrupts.h"
#include "door/platform/os_services.h"

namespace pc {

// Takes over interrupt numbers for its lifetime and records every call made
// to them, with the registers going in and coming out. Each number answers
// through its handler; a number without one returns the registers unchanged.
class CallRecorder {
 public:
  struct Call {
    uint8_t number;
    Registers in;
    Registers out;
  };
  using Handler = std::function<void(Registers&)>;

  CallRecorder();
  ~CallRecorder();
  CallRecorder(const CallRecorder&) = delete;
  CallRecorder& operator=(const CallRecorder&) = delete;

  // Records calls of `number`, answering through `handler`.
  void Take(uint8_t number, Handler handler = {});
  // Records the usual five: 10h, 14h, 15h, 21h, 2Fh.
  void TakeAll();

  const std::vector<Call>& Calls() const { return calls_; }
  // The calls of one interrupt number.
  std::vector<Call> CallsOf(uint8_t number) const;
  void Clear() { calls_.clear(); }

 private:
  class Recording;
  std::vector<std::unique_ptr<Recording>> services_;
  std::vector<Call> calls_;
};

class FakeClock final : public Clock {
 public:
  LocalTime now;
  LocalTime Now() override { return now; }
};

class RecordingSleeper final : public Sleeper {
 public:
  std::vector<uint32_t> sleeps;
  void Sleep(uint32_t microseconds) override { sleeps.push_back(microseconds); }
};

class FakeKeyboard final : public Keyboard {
 public:
  std::deque<uint8_t> keys;
  int flushes = 0;
  bool KeyWaiting() override { return !keys.empty(); }
  uint8_t ReadKey() override {
    if (keys.empty()) return 0;
    uint8_t key = keys.front();
    keys.pop_front();
    return key;
  }
  void Flush() override {
    keys.clear();
    ++flushes;
  }
  int InputDescriptor() const override { return -1; }
};

class FakeRunner final : public ProgramRunner {
 public:
  struct Run {
    std::string program;
    std::vector<std::string> arguments;
  };
  std::vector<Run> runs;
  std::optional<int> result = 0;
  std::optional<int> Run(const std::string& program,
                         const std::vector<std::string>& arguments) override {
    runs.push_back({program, arguments});
    return result;
  }
};

class RecordingWaiter final : public InputWaiter {
 public:
  // Each wait's descriptors (those it waits to read, then those it waits
  // to write with a minus sign, as -1 - fd) and its timeout.
  std::vector<std::vector<int>> waits;
  std::vector<int> milliseconds;
  void Wait(const WaitList& list) override {
    std::vector<int> descriptors;
    for (const WaitList::Entry& entry : list.Entries()) {
      if (entry.events & WaitList::kReadable) descriptors.push_back(entry.descriptor);
      if (entry.events & WaitList::kWritable) descriptors.push_back(-1 - entry.descriptor);
    }
    waits.push_back(descriptors);
    milliseconds.push_back(list.Milliseconds());
  }
};

}  // namespace pc
