#pragma once
// The door's one global record, grouped by the unit that owns each part.
// Start-up fills it; afterwards each field is changed only by its owner.
// Besides it the door keeps two pieces of state, each in its own unit: the
// ANSI interpreter's (door/ansi_screen.h) and the random generator's
// (door/random.h); ResetState() clears those as well. What the program's
// main hands start-up (door/startup.h: the terminal's start, the line
// hand-over, the descriptor check, the free-node finder) is the process's
// wiring, set once and kept across a reset.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "door/clock.h"
#include "door/platform/video_memory.h"
#include "line/key_decoder.h"

namespace door {

// The drop-file record of EXITINFO.BBS: 2363 bytes kept whole, of which the
// door reads and writes a few fields in place; every other byte goes back to
// the board unchanged. Words are little-endian.
class ExitInfoRecord {
 public:
  static constexpr std::size_t kSize = 2363;
  static constexpr std::size_t kBaudOffset = 0;
  static constexpr std::size_t kUserNameOffset = 241;
  static constexpr std::size_t kUserNameMax = 35;
  static constexpr std::size_t kUserLocationOffset = 277;
  static constexpr std::size_t kUserLocationMax = 25;
  static constexpr std::size_t kSecurityLevelOffset = 691;
  static constexpr std::size_t kMinutesUsedOffset = 721;
  static constexpr std::size_t kMinutesLeftOffset = 1293;

  uint16_t Baud() const { return Word(kBaudOffset); }
  void SetBaud(uint16_t value) { SetWord(kBaudOffset, value); }
  std::string UserName() const { return Counted(kUserNameOffset, kUserNameMax); }
  void SetUserName(std::string_view name) { SetCounted(kUserNameOffset, kUserNameMax, name); }
  std::string UserLocation() const { return Counted(kUserLocationOffset, kUserLocationMax); }
  void SetUserLocation(std::string_view text) {
    SetCounted(kUserLocationOffset, kUserLocationMax, text);
  }
  uint16_t SecurityLevel() const { return Word(kSecurityLevelOffset); }
  void SetSecurityLevel(uint16_t value) { SetWord(kSecurityLevelOffset, value); }
  int16_t MinutesUsed() const { return int16_t(Word(kMinutesUsedOffset)); }
  void SetMinutesUsed(int16_t value) { SetWord(kMinutesUsedOffset, uint16_t(value)); }
  uint16_t MinutesLeft() const { return Word(kMinutesLeftOffset); }
  void SetMinutesLeft(uint16_t value) { SetWord(kMinutesLeftOffset, value); }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  void Clear() { bytes_.fill(0); }

 private:
  uint16_t Word(std::size_t offset) const {
    return uint16_t(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  void SetWord(std::size_t offset, uint16_t value) {
    bytes_[offset] = uint8_t(value & 0xff);
    bytes_[offset + 1] = uint8_t(value >> 8);
  }
  // A length byte, then the characters; a length beyond the field reads as
  // the field's full size so a hostile record never reads past it.
  std::string Counted(std::size_t offset, std::size_t max) const {
    std::size_t length = bytes_[offset];
    if (length > max) length = max;
    return std::string(reinterpret_cast<const char*>(&bytes_[offset + 1]), length);
  }
  void SetCounted(std::size_t offset, std::size_t max, std::string_view text) {
    if (text.size() > max) text = text.substr(0, max);
    bytes_[offset] = uint8_t(text.size());
    // An empty view may hold no pointer at all; memcpy must not see it.
    if (!text.empty()) std::memcpy(&bytes_[offset + 1], text.data(), text.size());
  }

  std::array<uint8_t, kSize> bytes_{};
};

// A copy of the door's window (lines 1 to ScreenRows - 1) with cursor and
// colour, repainted to both sides after an interruption.
struct ScreenSnapshot {
  uint8_t cells[pc::kVideoBytes] = {};
  uint8_t cursor_column = 1;  // 1-based
  uint8_t cursor_row = 1;     // 1-based
  uint8_t colour = 0x07;      // the text attribute in effect
};

// The drop file start-up took the call from: the board's EXITINFO.BBS, or
// the DOOR32.SYS, DOOR.SYS or lone DORINFOn.DEF of today's boards.
enum class DropFileKind : uint8_t { kExitInfo, kDoor32Sys, kDoorSys, kDorinfo };

// The board the environment names. Synchronet keeps its own log and
// who-is-on list: the door writes neither for it.
enum class BoardKind : uint16_t {
  kNone = 0,
  kRemoteAccess = 1,
  kProBoard = 2,
  kImpact = 3,
  kSynchronet = 4,
};

enum class MultitaskerKind : uint16_t {
  kNone = 0,
  kWindows = 1,
  kOs2 = 2,
  kTopView = 3,
  kDesqView = 4,
};

// The status bar's modes: 1, the caller's line; 2, the sysop's keys.
inline constexpr int kStatusModeCount = 2;

// The door's hooks: the calls that a lower unit makes into a higher one.
// Start-up fills them once (InstallDoorHooks); until then each is empty and
// its caller does without it, as the comment on each says.
struct DoorHooks {
  // Runs once before each text that SendString sends: the time and carrier
  // watch. Empty: nothing runs.
  void (*watch)() = nullptr;
  // Redraws the status bar when output has overwritten its marker. Empty:
  // the bar stays as it is.
  void (*redraw_status_bar)() = nullptr;
  // Reads one local key (two bytes for an extended key) when one is
  // waiting and gives its key code: the sysop's keys. Empty: the plain
  // reading, PlainLocalKey.
  uint8_t (*read_local_key)() = nullptr;
  // Where HangUp sends its modem commands: the door's SendString, which
  // draws them locally as well. Empty: to the driver byte by byte while the
  // carrier holds.
  void (*hang_up_output)(std::string_view text) = nullptr;
};

struct DoorState {
  // ---- the call: start-up (the command line and the drop files) ----------
  // The command-line parameters (without the program name), as DOS gave them.
  std::vector<std::string> Parameters;
  int16_t Node = 0;
  int16_t Port = 0;  // FOSSIL port, 0 is COM1
  bool Local = false;
  // The driver takes a block of bytes in one call (function 19h): so it
  // said when it was initialised (the highest function it knows, in BL).
  bool FossilWritesBlocks = false;
  bool PortGiven = false;
  bool TestMode = false;
  std::string DropPath;  // empty or ending in a separator
  bool NoTimer = false;
  // The node came from the command line, not from the board's drop file.
  bool NodeGiven = false;
  // The drop file that describes the call; only EXITINFO.BBS is written back.
  DropFileKind DropFile = DropFileKind::kExitInfo;
  // The caller's record: filled by start-up; its two time fields then
  // change only through the watch (door/watch.h).
  ExitInfoRecord ExitInfo;

  // ---- the board: start-up -------------------------------------------------
  BoardKind BbsKind = BoardKind::kNone;
  std::string BbsPath;  // ending in a separator
  MultitaskerKind Multitasker = MultitaskerKind::kNone;

  // ---- the screen: start-up ------------------------------------------------
  // The door's one row count: the status row; the window is
  // 1..ScreenRows-1. 0 until start-up has read it.
  uint8_t ScreenRows = 0;
  uint8_t ScreenColumns = 0;  // at start

  // ---- the status bar: door/status_bar.h -----------------------------------
  int16_t StatusMode = 0;
  int16_t StatusModeCount = 0;
  // The text the bar shows in mode m above 1 (mode 1 is drawn from the
  // caller's record); index 0 and 1 unused.
  std::array<std::string, kStatusModeCount + 1> StatusModeText;

  // ---- the watch: door/watch.h ---------------------------------------------
  ClockReading ClockMark;  // where the minutes charged so far end
  int16_t LastTimeLeft = 0;
  // Start-up has run: from then on the watch looks at the carrier.
  bool StartedUp = false;
  // The inactivity limit in minutes, 0 for none (filled by start-up), and
  // the time of the last key from either side.
  int16_t IdleMinutes = 0;
  ClockReading IdleMark;
  // Set once the watch's end of the call (time up, idle) has begun; it does
  // not return.
  bool EndBegun = false;
  // The watch is kept out during the shell and the hang-up
  // (SuspendWatch, ResumeWatch).
  bool WatchSuspended = false;
  ScreenSnapshot WarningSnapshot;

  // ---- the keys: door/keys.h ----------------------------------------------
  // The caller's bytes on their way to keys, on the clock of
  // KeyClockMilliseconds().
  line::KeyDecoder CallerKeys{line::kCallerKeys};

  // ---- the sysop's side: door/sysop_keys.h and door/chat.h -----------------
  bool InChat = false;  // the chat's own
  ScreenSnapshot ChatSnapshot;
  ScreenSnapshot ShellSnapshot;

  // ---- the hooks: start-up ------------------------------------------------
  DoorHooks Hooks;
};

// The door's one state record.
DoorState& State();
// Clears all of the door's state: the record (hooks included), the ANSI
// interpreter and the random generator.
void ResetState();

}  // namespace door
