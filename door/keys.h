#pragma once
// Keys from the caller and the local keyboard as one stream of key codes,
// and the one-line editor. The caller's bytes go through the one key
// decoder (line/key_decoder.h), every byte in order: the cursor and editing
// keys come as ANSI sequences (ESC [ A to ESC [ K, ESC [ n ~, ESC O x,
// ESC [ 1 ; m X) or a NUL and a PC scan code, each taken whole as one edit
// key or as no key (0); a lone ESC is the Escape key once 0.2 seconds pass
// without a byte, a sequence cut short is no key after 0.1 seconds. A byte
// 0xFF is the key 255.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace door {

// The door's edit-key codes: what a cursor or editing key reads as, besides
// the characters typed. (The BIOS key words of the plug-in host are another
// set of codes.)
enum EditKey : uint8_t {
  kNoEditKey = 0,
  kEditKeyUp = 1,
  kEditKeyDown = 2,
  kEditKeyRight = 3,
  kEditKeyLeft = 4,
  kEditKeyHome = 5,
  kEditKeyEnd = 6,
  kEditKeyPageUp = 11,
  kEditKeyPageDown = 12,
  kEditKeyDelete = 127,
};

// The caller's line maps his terminal's UTF-8 to code page 437 itself
// (utf8): his bytes are then taken as they come. Until this is said, the
// line is one set to code page 437 (the default), where the whole UTF-8
// form of a character code page 437 holds is that character.
void CallerLineMapsUtf8();

// The edit-key code of a PC scan code (the byte after a 0), or 0.
uint8_t ScanCodeKey(uint8_t scan_code);

// The clock of the caller's key sequences: milliseconds of the day from
// the DOS clock.
int64_t KeyClockMilliseconds();
// When a caller's key sequence under way is taken as typed, on that clock;
// nothing when none is under way.
std::optional<int64_t> CallerKeyDeadline();
// The milliseconds from now until then, or -1: a deadline of a waiting door
// (pc::SetDoorDeadline).
int MillisecondsToCallerKeyPause();

// Looks whether a key is waiting, then runs the time and carrier watch, which
// charges the time and may end the call (and then does not return).
bool PollLocalKeyThenWatch();
bool PollRemoteKeyThenWatch();
uint8_t LocalReadByte();
// One local key through the door's local-key hook (the sysop's keys once
// start-up has run, which carry out the sysop's commands), else through
// PlainLocalKey.
uint8_t LocalReadKey();
uint8_t RemoteReadKey();
uint8_t WaitKey();

// What the line editor gives back: the text, and the key that ended it
// (13 for Enter, 27 for ESC). The editor appends the printable bytes (32 to
// 254 but DEL) up to the maximum length; Backspace and DEL remove the last
// one; every other key and control byte is ignored.
struct LineInputResult {
  std::string text;
  uint8_t end_key = 0;
};
LineInputResult LineInput(std::string_view initial, uint8_t column, uint8_t row, uint8_t max_length,
                          uint8_t foreground, uint8_t background);

// The local reading without the sysop keys: the byte for an ordinary key
// (0xFF too), the key code for a cursor key, 0 for any other extended key.
uint8_t PlainLocalKey();

}  // namespace door
