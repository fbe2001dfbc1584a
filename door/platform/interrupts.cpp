#include "door/platform/interrupts.h"

#include <array>

#include "door/platform/machine.h"

namespace pc {

namespace {

std::array<Service*, 256> installed{};

// The machine's own services are made the first time one is needed, so a
// test that installs its own for every number it calls never makes them.
Service* MachineService(uint8_t number) {
  static const std::array<Service*, 256>& machine = MachineServices();
  return machine[number];
}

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
