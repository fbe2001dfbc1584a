#include "door/platform/idle.h"

namespace pc {

void Idle::Poll(bool found) {
  if (found) {
    empty_run_ = 0;
    if (tick_) tick_(false);
    return;
  }
  if (empty_run_ < kEmptyRun) {
    ++empty_run_;
    if (tick_) tick_(false);
    return;
  }
  if (tick_) tick_(true);
  std::vector<int> descriptors;
  if (descriptors_) descriptors = descriptors_();
  waiter_.Wait(descriptors, kSleepMilliseconds);
}

}  // namespace pc
