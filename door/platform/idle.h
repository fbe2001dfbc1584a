#pragma once
// Idling while the door polls for keys. The door asks for keys in a tight
// loop, as it did on the PC; the keyboard-status and peek services report
// each answer here, and after a run of empty answers every further empty one
// sleeps a few milliseconds in poll() on the keyboard and the caller's line,
// waking at once when a byte comes.

#include <functional>
#include <vector>

#include "door/platform/os_services.h"

namespace pc {

class Idle {
 public:
  static constexpr int kEmptyRun = 200;
  static constexpr int kSleepMilliseconds = 10;

  explicit Idle(InputWaiter& waiter) : waiter_(waiter) {}

  // Where input may come from; asked before each sleep.
  void SetDescriptors(std::function<std::vector<int>()> descriptors) {
    descriptors_ = std::move(descriptors);
  }
  // Runs on every poll (the renderer's coalesced redraw); `before_sleep` is
  // true right before a sleep.
  void SetTick(std::function<void(bool before_sleep)> tick) { tick_ = std::move(tick); }

  // One poll's answer: `found` when a byte was waiting.
  void Poll(bool found);

  // Waits for input on `descriptor`, at most `milliseconds` (a receive that
  // waits for its byte).
  void WaitForInput(int descriptor, int milliseconds) { waiter_.Wait({descriptor}, milliseconds); }

 private:
  InputWaiter& waiter_;
  std::function<std::vector<int>()> descriptors_;
  std::function<void(bool)> tick_;
  int empty_run_ = 0;
};

}  // namespace pc
