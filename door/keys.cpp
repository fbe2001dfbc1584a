#include "door/keys.h"

#include "door/door.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/platform/interrupts.h"
#include "door/watch.h"

namespace door {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kNothing = 0xff;  // no key, inside this unit only

// A caller who sends an endless run of ESC or NUL bytes must not drive the
// decoding ever deeper: past this depth a byte is taken as it is.
constexpr int kMaxDecodeDepth = 16;

uint8_t ReadRemote(int depth);

uint8_t CursorLetterKey(uint8_t letter) {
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

// After an ESC from the caller: a cursor key's sequence, or the key after
// the ESC, or the ESC itself when nothing follows within two short pauses.
uint8_t DecodeEscape(uint8_t key, int depth) {
  if (!RemoteKeyWaitingAndWatch()) Pause(10);
  if (!RemoteKeyWaitingAndWatch()) return key;
  key = ReadRemote(depth + 1);
  if (!RemoteKeyWaitingAndWatch()) Pause(10);
  if (RemoteKeyWaitingAndWatch() && key == '[') key = CursorLetterKey(ReadRemote(depth + 1));
  return key;
}

uint8_t ReadRemote(int depth) {
  uint8_t key = kNothing;
  if (RemoteKeyWaitingAndWatch()) key = FossilReceive();
  if (depth < kMaxDecodeDepth) {
    if (key == kEsc) key = DecodeEscape(key, depth);
    if (key == 0 && RemoteKeyWaitingAndWatch()) key = ScanCodeKey(ReadRemote(depth + 1));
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

uint8_t RemoteReadKey() {
  return ReadRemote(0);
}

uint8_t WaitKey() {
  uint8_t key;
  if (State().Local) {
    while (!LocalKeyWaitingAndWatch()) {
    }
    key = LocalReadKey();
  } else {
    while (!LocalKeyWaitingAndWatch() && !RemoteKeyWaitingAndWatch()) {
    }
    key = LocalKeyWaitingAndWatch() ? LocalReadKey() : RemoteReadKey();
  }
  if (key == kEsc && !State().Local) key = DecodeEscape(key, 0);
  if (key == 0 && (LocalKeyWaitingAndWatch() || RemoteKeyWaitingAndWatch())) {
    key = ScanCodeKey(LocalKeyWaitingAndWatch() ? LocalReadKey() : RemoteReadKey());
  }
  return key == kNothing ? 0 : key;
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
      case 8:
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
      case 0:
      case kEditKeyUp:
      case kEditKeyDown:
      case kEditKeyRight:
      case kEditKeyLeft:
      case kEditKeyHome:
      case kEditKeyEnd:
      case kEditKeyPageUp:
      case kEditKeyPageDown:
      case kEditKeyDelete:
      case kNothing:
        break;
      default:
        if (text.size() < max_length) {
          text += char(key);
          SendString(std::string_view(&text.back(), 1));
        }
        break;
    }
  }
}

uint8_t LocalReadKey() {
  const auto hook = State().Hooks.read_local_key;
  return hook != nullptr ? hook() : PlainLocalKey();
}

uint8_t PlainLocalKey() {
  const uint8_t byte = LocalReadByte();
  if (byte == 0) return ScanCodeKey(LocalReadByte());
  return byte == kNothing ? 0 : byte;
}

}  // namespace door
