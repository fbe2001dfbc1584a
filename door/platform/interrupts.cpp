#include "door/platform/interrupts.h"

#include <array>

#include "door/platform/machine.h"

namespace pc {

namespace {

std::array<Service*, 256> installed{};

}  // namespace

void Interrupt(uint8_t number, Registers& regs) {
  Service* service = installed[number];
  if (service == nullptr) service = MachineService(number);
  if (service != nullptr) service->Call(regs);
}

Service* InstallService(uint8_t number, Service* service) {
  Service* previous = installed[number];
  installed[number] = service;
  return previous;
}

}  // namespace pc
