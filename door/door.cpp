/*
 * Owns the one state record and resets it together with the screen interpreter and random
 * generator.
 */
#include "door/door.h"

#include "door/ansi_screen.h"
#include "door/random.h"

namespace door {

namespace {
DoorState state;
}

DoorState& State() {
  return state;
}

void ResetState() {
  // Assigns over the record in place, so references obtained from State() stay valid.
  state = DoorState{};
  AnsiInit();
  SetRandomSeed(0);
}

}  // namespace door
