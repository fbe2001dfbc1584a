/*
 * Swaps entries in the table of interrupt services, and passes a sleep on as a call of 15h.
 */
#include "door/platform/interrupts.h"

#include <array>

namespace pc {

Service* InstallService(uint8_t number, Service* service) {
  Service* previous = installed_services[number];
  installed_services[number] = service;
  return previous;
}

void BiosWait::Sleep(uint32_t microseconds) {
  Registers regs;
  regs.set_ah(0x86);
  // 100,000 microseconds is 0x186A0: CX gets 1, DX 0x86A0.
  regs.cx = uint16_t(microseconds >> 16);
  regs.dx = uint16_t(microseconds & 0xffff);
  Interrupt(kSystemInterrupt, regs);
}

}  // namespace pc
