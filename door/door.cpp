#include "door/door.h"

#include "door/platform/interrupts.h"

namespace door {

namespace {
DoorState state;
}

DoorState& State() {
  return state;
}

ClockReading ReadClock() {
  pc::Registers regs;
  regs.ax = 0x2c00;
  pc::Interrupt(pc::kDosInterrupt, regs);
  return {regs.ch(), regs.cl(), regs.dh(), regs.dl()};
}

void ResetState() {
  state = DoorState{};
}

}  // namespace door
