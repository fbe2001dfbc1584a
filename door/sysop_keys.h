#pragma once
// The sysop's keys on the local keyboard and the DOS shell.

#include <cstdint>
#include <string_view>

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

inline constexpr std::string_view kShellNotice =
    "Please hold on while formatting some hard drives...";

// Reads one key from the local keyboard and gives its key code; a sysop's
// command is carried out here and gives 0. F9 and F10 may not return.
// Start-up makes this the door's local-key hook.
uint8_t ReadLocalKeyOrRunCommand();

// Runs the command under the command interpreter; an empty command is an
// interactive shell on the sysop's terminal.
void DosShell(std::string_view command);

}  // namespace door
