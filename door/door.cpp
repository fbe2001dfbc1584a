#include "door/door.h"

namespace door {

namespace {
DoorState state;
}

DoorState& State() { return state; }

void ResetState() { state = DoorState{}; }

}  // namespace door
