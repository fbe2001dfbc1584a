#pragma once
// The time of day from the DOS clock: the one reading that the watch,
// start-up, the log line and the generator's seed all take.

#include <cstdint>

namespace door {

struct ClockReading {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t hundredths = 0;
};

// The time of day from the DOS clock (21h 2Ch).
ClockReading ReadClock();

}  // namespace door
