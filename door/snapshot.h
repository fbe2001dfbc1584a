#pragma once
// The screen snapshots that frame a full-screen interruption (a time
// warning, the chat, the shell): the door's window is copied, and afterwards
// drawn again to both sides.

#include "door/door.h"

namespace door {

// Copies the door's window, the local cursor and the current colour.
void SaveScreen(ScreenSnapshot& snapshot);
// Clears both screens and draws the snapshot to both through the output,
// then puts back its cursor and colour.
void RepaintScreen(const ScreenSnapshot& snapshot);

}  // namespace door
