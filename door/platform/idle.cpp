#include "door/platform/idle.h"

namespace pc {

namespace {

DoorDeadline door_deadline = nullptr;

}  // namespace

void SetDoorDeadline(DoorDeadline deadline) {
  door_deadline = deadline;
}

void Idle::AddSource(Prepare prepare, Woke woke) {
  sources_.push_back({std::move(prepare), std::move(woke)});
}

void Idle::Poll(bool found) {
  if (found) {
    empty_run_ = 0;
    if (++busy_run_ >= kBusyRun) Wait(true);
    return;
  }
  if (empty_run_ < kEmptyRun) {
    ++empty_run_;
    return;
  }
  Wait();
}

void Idle::Wait(bool look_only) {
  busy_run_ = 0;
  list_.Clear();
  for (const Source& source : sources_) {
    if (source.prepare) source.prepare(list_);
  }
  if (look_only) list_.ReadyNow();
  if (door_deadline != nullptr && list_.Milliseconds() != 0) list_.Deadline(door_deadline());
  list_.Deadline(kLongestWait);
  waiter_.Wait(list_);
  for (const Source& source : sources_) {
    if (source.woke) source.woke();
  }
}

void Idle::WaitForInput(int descriptor, int milliseconds) {
  list_.Clear();
  list_.Watch(descriptor);
  list_.Deadline(milliseconds);
  waiter_.Wait(list_);
}

}  // namespace pc
