#include "door/platform/interrupts.h"

#include <array>

#include "door/platform/machine.h"

namespace pc {

namespace {

std::array<Service*, 256> installed{};
// The machine's own services, made the first time one is needed, so a test
// that installs its own for every number it calls never makes them.
const std::array<Service*, 256>* machine = nullptr;

}  // namespace

void Interrupt(uint8_t number, Registers& regs) {
  Service* service = installed[number];
  if (service == nullptr) {
    if (machine == nullptr) machine = &MachineServices();
    service = (*machine)[number];
  }
  if (service != nullptr) service->Call(regs);
}

Service* InstallService(uint8_t number, Service* service) {
  Service* previous = installed[number];
  installed[number] = service;
  return previous;
}

}  // namespace pc
