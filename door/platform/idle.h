#pragma once
// Idling while the door polls for keys. The door asks for keys in a tight
// loop, as it did on the PC; the keyboard-status and peek services report
// each answer here. A poll itself does nothing else: after a short run of
// empty answers the next empty one waits, in one poll() on every source that
// can wake the door (the caller's lines, the local keyboard, the end
// signals, whatever else the machine adds), until the nearest deadline that
// a source or the door has, at most kLongestWait. Whatever must happen
// before the door sleeps (queued output going out, the sysop's screen
// drawn) happens in the sources' preparation of that wait, and whatever a
// wake-up brings (a hang-up) in their wake-up calls.

#include <functional>
#include <vector>

#include "door/platform/os_services.h"

namespace pc {

// The door's own deadlines, handed down to the platform by the door (which
// the platform never includes): the milliseconds from now until the door
// has something to do that no input brings (its time limit's next minute,
// its idle limit, a key sequence's pause), or -1 for none.
using DoorDeadline = int (*)();
void SetDoorDeadline(DoorDeadline deadline);

class Idle {
 public:
  // Empty polls in a row before one waits: a loop polling for keys gets
  // there at once, the few single polls of a key sequence's decoding never.
  static constexpr int kEmptyRun = 16;
  // Polls that find bytes in a row before the next one only looks (a wait
  // that does not sleep): a caller's flood never keeps the output, the
  // sysop's screen and the hang-ups waiting.
  static constexpr int kBusyRun = 1024;
  // The longest wait, in case the clock is set meanwhile.
  static constexpr int kLongestWait = 60'000;

  explicit Idle(InputWaiter& waiter) : waiter_(waiter) {}

  // A source of the wait: `prepare` runs before every wait and adds its
  // descriptors and deadlines (doing first what must be done before the door
  // sleeps); `woke`, when given, runs after every wait.
  using Prepare = std::function<void(WaitList&)>;
  using Woke = std::function<void()>;
  void AddSource(Prepare prepare, Woke woke = nullptr);

  // One poll's answer: `found` when a byte was waiting. Waits after a run of
  // empty ones.
  void Poll(bool found);

  // Waits once, as an empty poll does after its run; `look_only` does all
  // of it but sleeping.
  void Wait(bool look_only = false);

  // Waits for input on `descriptor`, at most `milliseconds` (a receive that
  // waits for its byte).
  void WaitForInput(int descriptor, int milliseconds);

 private:
  struct Source {
    Prepare prepare;
    Woke woke;
  };

  InputWaiter& waiter_;
  std::vector<Source> sources_;
  WaitList list_;
  int empty_run_ = 0;
  int busy_run_ = 0;
};

}  // namespace pc
