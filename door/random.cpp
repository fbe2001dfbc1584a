#include "door/random.h"

#include "door/platform/interrupts.h"

namespace door {

namespace {
uint32_t seed = 0;
}

void Randomize() {
  pc::Registers regs;
  regs.ax = 0x2c00;
  pc::Interrupt(pc::kDosInterrupt, regs);
  seed = uint32_t(regs.cx) << 16 | regs.dx;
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
