#pragma once
// The sysop's keys on the local keyboard, the screen snapshots that frame a
// full-screen interruption, and the DOS shell.

#include <cstdint>
#include <string_view>

#include "door/door.h"

namespace door {

// Extended codes (the byte after a 0) of the sysop's keys.
enum SysopScanCode : uint8_t {
  kScanF1 = 0x3b,
  kScanF2 = 0x3c,
  kScanF3 = 0x3d,
  kScanF4 = 0x3e,
  kScanF5 = 0x3f,
  kScanF6 = 0x40,
  kScanF7 = 0x41,
  kScanF8 = 0x42,
  kScanF9 = 0x43,
  kScanF10 = 0x44,
  kScanAltH = 0x23,
  kScanAltJ = 0x24,
  kScanAltC = 0x2e,
};

inline constexpr uint16_t kMostMinutes = 1440;
inline constexpr std::string_view kShellNotice =
    "Please hold on while formatting some hard drives...";

// Reads one key from the local keyboard and gives its key code; the sysop's
// commands are carried out here and give 0. F9 and F10 may not return.
uint8_t ReadLocalKey();

// Copies the door's window, the local cursor and the current colour.
void SaveScreen(ScreenSnapshot& snapshot);
// Clears both screens and draws the snapshot to both through the output,
// then puts back its cursor and colour.
void RepaintScreen(const ScreenSnapshot& snapshot);

// Runs the command under the command interpreter; an empty command is an
// interactive shell on the sysop's terminal.
void DosShell(std::string_view command);

// Makes the door's output run the time watch and redraw the status bar, and
// the key input read local keys through ReadLocalKey.
void InstallSysopControls();

}  // namespace door
