#pragma once
// The machine's own services over Linux, made on first use.

#include <cstdint>

#include "door/platform/interrupts.h"
#include "door/platform/services.h"

namespace pc {

// The machine's service for an interrupt number, or nullptr.
Service* MachineService(uint8_t number);

// The machine's FOSSIL driver.
FossilDriver& MachineFossil();

}  // namespace pc
