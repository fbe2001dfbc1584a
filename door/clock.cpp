/*
 * Unpacks the registers of the DOS time call in the order ClockReading declares its fields.
 */
#include "door/clock.h"

#include "door/platform/interrupts.h"

namespace door {

ClockReading ReadClock() {
  pc::Registers regs;
  regs.ax = 0x2c00;
  pc::Interrupt(pc::kDosInterrupt, regs);
  return {regs.ch(), regs.cl(), regs.dh(), regs.dl()};
}

}  // namespace door
