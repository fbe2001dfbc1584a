#pragma once
// The machine's own services over Linux, made on first use.

#include <array>
#include <cstdint>

#include "door/platform/interrupts.h"
#include "door/platform/services.h"

namespace pc {

// The machine's service of each interrupt number, nullptr where it has none.
const std::array<Service*, 256>& MachineServices();

// The machine's FOSSIL driver.
FossilDriver& MachineFossil();

}  // namespace pc
