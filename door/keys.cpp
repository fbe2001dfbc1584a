#include "door/keys.h"

#include <string>

#include "door/door.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/platform/interrupts.h"
#include "door/watch.h"

namespace door {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEsc = 27;
// DEL: what most terminals send for Backspace, and the Delete key's code.
constexpr uint8_t kDelete = kEditKeyDelete;
constexpr uint8_t kNothing = 0xff;  // no key, inside this unit only

// Inside this unit a key is a byte or kUsedUp: a whole sequence that is no
// key of the door's. Unlike a 0 it makes no next byte a scan code.
using Key = uint16_t;
constexpr Key kUsedUp = 0x100;

// A key as the unit gives it out: no key and a used-up sequence as 0.
constexpr uint8_t Delivered(Key key) {
  return key == kNothing || key == kUsedUp ? 0 : uint8_t(key);
}
static_assert(Delivered(kUsedUp) == 0 && Delivered(kNothing) == 0 && Delivered('a') == 'a');

// The bytes the line editor takes as text: the printable ones of code page
// 437, DEL excepted.
constexpr bool IsTextByte(uint8_t key) {
  return key >= 32 && key <= 254 && key != kDelete;
}
static_assert(IsTextByte(' ') && IsTextByte(0x80) && IsTextByte(0xfe));
static_assert(!IsTextByte(kDelete) && !IsTextByte(kNothing) && !IsTextByte('\t'));
static_assert(!IsTextByte(kEditKeyUp) && !IsTextByte(kEditKeyPageDown));

// A caller who sends an endless run of ESC or NUL bytes must not drive the
// decoding ever deeper: past this depth a byte is taken as it is.
constexpr int kMaxDecodeDepth = 16;

Key ReadRemote(int depth);

uint8_t CursorLetterKey(Key letter) {
  switch (letter) {
    case 'A':
      return kEditKeyUp;
    case 'B':
      return kEditKeyDown;
    case 'C':
      return kEditKeyRight;
    case 'D':
      return kEditKeyLeft;
    case 'H':
      return kEditKeyHome;
    case 'K':
      return kEditKeyEnd;
    default:
      return kNoEditKey;
  }
}

// Control sequences of today's terminals, each taken whole as one key: a
// key with a number ("ESC [ 3 ~") or a cursor key with a modifier
// ("ESC [ 1 ; 5 A"). Their parameter bytes are 0x30 to 0x3F, the final
// byte 0x40 to 0x7E; a longer parameter text than this is no key.
constexpr std::size_t kMaxParameterBytes = 8;

constexpr bool IsParameterByte(Key byte) {
  return byte >= 0x30 && byte <= 0x3f;
}
constexpr bool IsFinalByte(uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7e;
}

// "ESC [ n ~": the editing keys that the door has codes for.
struct NumberedKey {
  std::string_view number;
  uint8_t key;
};
constexpr NumberedKey kNumberedKeys[] = {
    {"1", kEditKeyHome},   {"7", kEditKeyHome},   {"4", kEditKeyEnd},      {"8", kEditKeyEnd},
    {"3", kEditKeyDelete}, {"5", kEditKeyPageUp}, {"6", kEditKeyPageDown},
};
static_assert(sizeof kNumberedKeys / sizeof kNumberedKeys[0] == 7);

// The key of a whole control sequence: its parameters and its final byte.
Key ControlSequenceKey(std::string_view parameters, uint8_t final_byte) {
  if (final_byte == '~') {
    for (const NumberedKey& numbered : kNumberedKeys) {
      if (parameters == numbered.number) return numbered.key;
    }
    return kUsedUp;
  }
  // "1;m" and a cursor letter: the cursor key with a modifier m.
  const bool modified = parameters.size() > 2 && parameters.substr(0, 2) == "1;" &&
                        parameters.find_first_not_of("0123456789", 2) == std::string_view::npos;
  if (modified && final_byte >= 'A' && final_byte <= 'D') return CursorLetterKey(final_byte);
  return kUsedUp;
}

// After ESC "[" and a parameter byte: the rest of the sequence up to its
// final byte, taken off the line. A byte that cannot belong to it ends the
// sequence as no key and stays for the next read; so does a line that stays
// quiet for one short pause.
Key ReadControlSequence(Key first) {
  std::string parameters(1, char(first));
  bool paused = false;
  for (;;) {
    if (!RemoteKeyWaitingAndWatch()) {
      if (paused) return kUsedUp;
      Pause(10);
      paused = true;
      continue;
    }
    const uint8_t byte = uint8_t(FossilPeek());
    if (IsFinalByte(byte)) {
      FossilReceive();
      return ControlSequenceKey(parameters, byte);
    }
    if (!IsParameterByte(byte) || parameters.size() >= kMaxParameterBytes) return kUsedUp;
    FossilReceive();
    parameters += char(byte);
  }
}

// After ESC "O" with a byte waiting: the cursor keys of the application
// mode, and no key for the other keys sent that way (F1 to F4 among them).
// A byte that ends no such sequence leaves the "O" as it is.
Key ReadSingleShift(Key key) {
  const uint8_t byte = uint8_t(FossilPeek());
  if (!IsFinalByte(byte)) return key;
  FossilReceive();
  switch (byte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      return CursorLetterKey(byte);
    case 'H':
      return kEditKeyHome;
    case 'F':
      return kEditKeyEnd;
    default:
      return kUsedUp;
  }
}

// After an ESC from the caller: a cursor or editing key's sequence, or the
// key after the ESC, or the ESC itself when nothing follows within two
// short pauses.
Key DecodeEscape(Key key, int depth) {
  if (!RemoteKeyWaitingAndWatch()) Pause(10);
  if (!RemoteKeyWaitingAndWatch()) return key;
  key = ReadRemote(depth + 1);
  if (!RemoteKeyWaitingAndWatch()) Pause(10);
  if (!RemoteKeyWaitingAndWatch()) return key;
  if (key == '[') {
    key = ReadRemote(depth + 1);
    return IsParameterByte(key) ? ReadControlSequence(key) : CursorLetterKey(key);
  }
  if (key == 'O') return ReadSingleShift(key);
  return key;
}

Key ReadRemote(int depth) {
  Key key = kNothing;
  if (RemoteKeyWaitingAndWatch()) key = FossilReceive();
  if (depth < kMaxDecodeDepth) {
    if (key == kEsc) key = DecodeEscape(key, depth);
    if (key == 0 && RemoteKeyWaitingAndWatch()) key = ScanCodeKey(Delivered(ReadRemote(depth + 1)));
  }
  return key == kNothing ? 0 : key;
}

}  // namespace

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

bool LocalKeyWaitingAndWatch() {
  pc::Registers regs;
  regs.ax = 0x0b00;
  pc::Interrupt(pc::kDosInterrupt, regs);
  const bool waiting = regs.al() != 0;
  WatchTimeAndCarrier();
  return waiting;
}

bool RemoteKeyWaitingAndWatch() {
  const bool waiting = !State().Local && FossilPeek() != 0xffff;
  WatchTimeAndCarrier();
  return waiting;
}

uint8_t LocalReadByte() {
  pc::Registers regs;
  regs.ax = 0x0800;
  pc::Interrupt(pc::kDosInterrupt, regs);
  return regs.al();
}

namespace {

// Only a key starts the idle time again: a caller who sends bytes that make
// none (NULs, sequences of no key) is idle all the same.
uint8_t NotedKey(uint8_t key) {
  if (key != 0) NoteKey();
  return key;
}

}  // namespace

uint8_t RemoteReadKey() {
  return NotedKey(Delivered(ReadRemote(0)));
}

uint8_t WaitKey() {
  Key key;
  if (State().Local) {
    while (!LocalKeyWaitingAndWatch()) {
    }
    key = LocalReadKey();
  } else {
    while (!LocalKeyWaitingAndWatch() && !RemoteKeyWaitingAndWatch()) {
    }
    key = LocalKeyWaitingAndWatch() ? LocalReadKey() : ReadRemote(0);
  }
  if (key == kEsc && !State().Local) key = DecodeEscape(key, 0);
  if (key == 0 && (LocalKeyWaitingAndWatch() || RemoteKeyWaitingAndWatch())) {
    key = ScanCodeKey(LocalKeyWaitingAndWatch() ? LocalReadKey() : RemoteReadKey());
  }
  return NotedKey(Delivered(key));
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
  return byte == kNothing ? 0 : byte;
}

}  // namespace door
