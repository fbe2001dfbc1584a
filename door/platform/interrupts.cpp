#include "door/platform/interrupts.h"

#include <array>

namespace pc {

namespace {

std::array<Service*, 256> installed{};

}  // namespace

void Interrupt(uint8_t number, Registers& regs) {
  Service* service = installed[number];
  if (service != nullptr) service->Call(regs);
}

Service* InstallService(uint8_t number, Service* service) {
  Service* previous = installed[number];
  installed[number] = service;
  return previous;
}

void BiosWait::Sleep(uint32_t microseconds) {
  Registers regs;
  regs.set_ah(0x86);
  regs.cx = uint16_t(microseconds >> 16);
  regs.dx = uint16_t(microseconds & 0xffff);
  Interrupt(kSystemInterrupt, regs);
}

}  // namespace pc
