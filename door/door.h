#pragma once
// The door's one global record. Start-up fills it; afterwards each field is
// changed only by the unit that owns it.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "door/platform/video_memory.h"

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
    std::memcpy(&bytes_[offset + 1], text.data(), text.size());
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

struct ClockReading {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t hundredths = 0;
};

// The time of day from the DOS clock (21h 2Ch).
ClockReading ReadClock();

enum class BoardKind : uint16_t { kNone = 0, kRemoteAccess = 1, kProBoard = 2, kImpact = 3 };

enum class MultitaskerKind : uint16_t {
  kNone = 0,
  kWindows = 1,
  kOs2 = 2,
  kTopView = 3,
  kDesqView = 4,
};

inline constexpr int kStatusModeCount = 2;

struct DoorState {
  ExitInfoRecord ExitInfo;
  int16_t Node = 0;
  int16_t Port = 0;  // FOSSIL port, 0 is COM1
  bool Local = false;
  bool PortGiven = false;
  bool TestMode = false;
  std::string DropPath;  // empty or ending in a separator
  bool NoTimer = false;
  BoardKind BbsKind = BoardKind::kNone;
  std::string BbsPath;  // ending in a separator
  MultitaskerKind Multitasker = MultitaskerKind::kNone;
  uint8_t ScreenRows = 0;     // the status row; the window is 1..ScreenRows-1
  uint8_t ScreenColumns = 0;  // at start
  ClockReading ClockMark;
  int16_t LastTimeLeft = 0;
  bool WatchSuspended = false;
  bool CarrierWatch = false;
  bool InChat = false;
  int16_t StatusMode = 0;
  int16_t StatusModeCount = 0;
  // StatusText[m] for each mode m above 1; index 0 and 1 unused.
  std::array<std::string, kStatusModeCount + 1> StatusText;
  bool Ready = false;
  uint8_t LastEditKey = 0;
  ScreenSnapshot PopupSnapshot;
  ScreenSnapshot ChatSnapshot;
};

// The door's one state record. Tests reset it with Reset().
DoorState& State();
void ResetState();

}  // namespace door
