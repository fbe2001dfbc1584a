#pragma once
// The door's pseudo-random generator. It runs from a fixed start value until
// Randomize() seeds it from the clock, so the picks made before that follow
// the same order on every run.

#include <cstdint>

namespace door {

// Seeds the generator from the time of day.
void Randomize();
// A number from 0 to range - 1, each equally likely; 0 when range is 0.
uint16_t Random(uint16_t range);
// Sets the generator's state (tests).
void SetRandomSeed(uint32_t seed);

}  // namespace door
