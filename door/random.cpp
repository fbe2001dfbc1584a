#include "door/random.h"

#include "door/clock.h"

namespace door {

namespace {
uint32_t seed = 0;
}

void Randomize() {
  const ClockReading now = ReadClock();
  seed = uint32_t(now.hour) << 24 | uint32_t(now.minute) << 16 | uint32_t(now.second) << 8 |
         now.hundredths;
}

uint16_t Random(uint16_t range) {
  // A linear congruential generator; the high bits of the product scale the
  // state into the range without the bias of a remainder.
  seed = seed * 134775813u + 1u;
  return uint16_t((uint64_t(seed) * range) >> 32);
}

void SetRandomSeed(uint32_t value) {
  seed = value;
}

}  // namespace door
