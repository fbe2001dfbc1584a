#include "door/keys.h"

#include <algorithm>
#include <string>

#include "door/door.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/platform/interrupts.h"
#include "door/watch.h"

namespace door {

namespace {

constexpr uint8_t kBackspace = 8;
// DEL: what most terminals send for Backspace, and the Delete key's code.
constexpr uint8_t kDelete = kEditKeyDelete;

// The bytes the line editor takes as text: the printable ones of code page
// 437, DEL excepted (255 is a key, but no text).
constexpr bool IsTextByte(uint8_t key) {
  return key >= 32 && key <= 254 && key != kDelete;
}
static_assert(IsTextByte(' ') && IsTextByte(0x80) && IsTextByte(0xfe));
static_assert(!IsTextByte(kDelete) && !IsTextByte(0xff) && !IsTextByte('\t'));
static_assert(!IsTextByte(kEditKeyUp) && !IsTextByte(kEditKeyPageDown));

// The caller's bytes one poll takes at most: a flood of bytes that make no
// key never keeps the door from its watch and the sysop's keys.
constexpr int kMaxBytesPerPoll = 64;

// The door's edit-key code of a decoded key: a byte as it is, the cursor
// and editing keys as their codes, every other key (a function key, a
// sequence of no key) as 0.
uint8_t EditKeyCode(line::Key key) {
  if (line::IsByteKey(key)) return uint8_t(key);
  switch (key) {
    case line::kKeyUp:
      return kEditKeyUp;
    case line::kKeyDown:
      return kEditKeyDown;
    case line::kKeyRight:
      return kEditKeyRight;
    case line::kKeyLeft:
      return kEditKeyLeft;
    case line::kKeyHome:
      return kEditKeyHome;
    case line::kKeyEnd:
      return kEditKeyEnd;
    case line::kKeyPageUp:
      return kEditKeyPageUp;
    case line::kKeyPageDown:
      return kEditKeyPageDown;
    case line::kKeyDelete:
      return kEditKeyDelete;
    default:
      return kNoEditKey;
  }
}

// Moves the caller's waiting bytes into the decoder until a key is
// decoded, none is waiting, or the poll's share is taken; a sequence whose
// pause has passed is then taken as typed.
void DecodeCallerBytes() {
  line::KeyDecoder& keys = State().CallerKeys;
  if (keys.HasKey()) return;
  bool fed = false;
  for (int i = 0; i < kMaxBytesPerPoll && !keys.HasKey() && FossilPeek() != 0xffff; ++i) {
    keys.Feed(FossilReceive(), KeyClockMilliseconds());
    fed = true;
  }
  if (!keys.HasKey() && (fed || keys.Pending())) keys.Expire(KeyClockMilliseconds());
}

}  // namespace

void CallerLineMapsUtf8() {
  State().CallerKeys = line::KeyDecoder(line::kMappedCallerKeys);
}

int64_t KeyClockMilliseconds() {
  const ClockReading now = ReadClock();
  return ((int64_t(now.hour) * 60 + now.minute) * 60 + now.second) * 1000 +
         int64_t(now.hundredths) * 10;
}

std::optional<int64_t> CallerKeyDeadline() {
  return State().CallerKeys.PendingDeadline();
}

int MillisecondsToCallerKeyPause() {
  // A little after the deadline, so that the clock's hundredths show it
  // passed when the keys look.
  constexpr int64_t kMargin = 10;
  const std::optional<int64_t> deadline = CallerKeyDeadline();
  if (!deadline) return -1;
  return int(std::clamp<int64_t>(*deadline - KeyClockMilliseconds(), 0, 60'000) + kMargin);
}

uint8_t ScanCodeKey(uint8_t scan_code) {
  switch (scan_code) {
    case 'H':
      return kEditKeyUp;
    case 'P':
      return kEditKeyDown;
    case 'M':
      return kEditKeyRight;
    case 'K':
      return kEditKeyLeft;
    case 'G':
      return kEditKeyHome;
    case 'O':
      return kEditKeyEnd;
    case 'I':
      return kEditKeyPageUp;
    case 'Q':
      return kEditKeyPageDown;
    case 'S':
      return kEditKeyDelete;
    default:
      return kNoEditKey;
  }
}

bool PollLocalKeyThenWatch() {
  pc::Registers regs;
  regs.ax = 0x0b00;
  pc::Interrupt(pc::kDosInterrupt, regs);
  const bool waiting = regs.al() != 0;
  WatchTimeAndCarrier();
  return waiting;
}

bool PollRemoteKeyThenWatch() {
  bool waiting = false;
  if (!State().Local) {
    DecodeCallerBytes();
    waiting = State().CallerKeys.HasKey();
  }
  WatchTimeAndCarrier();
  return waiting;
}

uint8_t LocalReadByte() {
  pc::Registers regs;
  regs.ax = 0x0800;
  pc::Interrupt(pc::kDosInterrupt, regs);
  return regs.al();
}

uint8_t RemoteReadKey() {
  if (State().Local) return 0;
  DecodeCallerBytes();
  const line::Key key = State().CallerKeys.TakeKey();
  if (key == line::kNoKey) return 0;
  // Only a key starts the idle time again: a caller who sends bytes that
  // make none (NULs, sequences of no key) is idle all the same.
  const uint8_t code = EditKeyCode(key);
  if (code != 0) NoteKey();
  return code;
}

uint8_t WaitKey() {
  for (;;) {
    if (PollLocalKeyThenWatch()) return LocalReadKey();
    if (PollRemoteKeyThenWatch()) return RemoteReadKey();
  }
}

LineInputResult LineInput(std::string_view initial, uint8_t column, uint8_t row, uint8_t max_length,
                          uint8_t foreground, uint8_t background) {
  std::string text(initial);
  SendString(CursorString(column, row));
  SendString(AttrString(foreground, background));
  SendString(text);
  for (;;) {
    const uint8_t key = WaitKey();
    switch (key) {
      case kBackspace:
      case kDelete:
        if (!text.empty()) {
          text.pop_back();
          const std::string at = CursorString(uint8_t(column + text.size()), row);
          SendString(at);
          SendString(" ");
          SendString(at);
        }
        break;
      case 13:
      case 27:
        return {text, key};
      default:
        // Only text is taken: the cursor and editing keys' codes and the
        // other control bytes are neither stored nor echoed.
        if (IsTextByte(key) && text.size() < max_length) {
          text += char(key);
          SendString(std::string_view(&text.back(), 1));
        }
        break;
    }
  }
}

uint8_t LocalReadKey() {
  const auto hook = State().Hooks.read_local_key;
  const uint8_t key = hook != nullptr ? hook() : PlainLocalKey();
  // After the key, so that a sysop's command that took long (the shell)
  // starts the idle time again as it ends.
  NoteKey();
  return key;
}

uint8_t PlainLocalKey() {
  const uint8_t byte = LocalReadByte();
  if (byte == 0) return ScanCodeKey(LocalReadByte());
  return byte;
}

}  // namespace door
