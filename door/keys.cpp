#include "door/keys.h"

#include "door/door.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/platform/interrupts.h"
#include "door/status.h"

namespace door {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kNothing = 0xff;  // no key, inside this unit only

// A caller who sends an endless run of ESC or NUL bytes must not drive the
// decoding ever deeper: past this depth a byte is taken as it is.
constexpr int kMaxDecodeDepth = 16;

LocalKeyHandler local_key_handler = PlainLocalKey;

uint8_t ReadRemote(int depth);

uint8_t CursorLetterKey(uint8_t letter) {
  switch (letter) {
    case 'A':
      return kKeyUp;
    case 'B':
      return kKeyDown;
    case 'C':
      return kKeyRight;
    case 'D':
      return kKeyLeft;
    case 'H':
      return kKeyHome;
    case 'K':
      return kKeyEnd;
    default:
      return kNoKey;
  }
}

// After an ESC from the caller: a cursor key's sequence, or the key after
// the ESC, or the ESC itself when nothing follows within two short pauses.
uint8_t DecodeEscape(uint8_t key, int depth) {
  if (!RemoteKeyWaiting()) Pause(10);
  if (!RemoteKeyWaiting()) return key;
  key = ReadRemote(depth + 1);
  if (!RemoteKeyWaiting()) Pause(10);
  if (RemoteKeyWaiting() && key == '[') key = CursorLetterKey(ReadRemote(depth + 1));
  return key;
}

uint8_t ReadRemote(int depth) {
  uint8_t key = kNothing;
  if (RemoteKeyWaiting()) key = FossilReceive();
  if (depth < kMaxDecodeDepth) {
    if (key == kEsc) key = DecodeEscape(key, depth);
    if (key == 0 && RemoteKeyWaiting()) key = ScanCodeKey(ReadRemote(depth + 1));
  }
  return key == kNothing ? 0 : key;
}

uint8_t ReadLocal() {
  return local_key_handler();
}

}  // namespace

uint8_t ScanCodeKey(uint8_t scan_code) {
  switch (scan_code) {
    case 'H':
      return kKeyUp;
    case 'P':
      return kKeyDown;
    case 'M':
      return kKeyRight;
    case 'K':
      return kKeyLeft;
    case 'G':
      return kKeyHome;
    case 'O':
      return kKeyEnd;
    case 'I':
      return kKeyPageUp;
    case 'Q':
      return kKeyPageDown;
    case 'S':
      return kKeyDelete;
    default:
      return kNoKey;
  }
}

bool LocalKeyWaiting() {
  pc::Registers regs;
  regs.ax = 0x0b00;
  pc::Interrupt(pc::kDosInterrupt, regs);
  const bool waiting = regs.al() != 0;
  WatchTimeAndCarrier();
  return waiting;
}

bool RemoteKeyWaiting() {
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
    while (!LocalKeyWaiting()) {
    }
    key = ReadLocal();
  } else {
    while (!LocalKeyWaiting() && !RemoteKeyWaiting()) {
    }
    key = LocalKeyWaiting() ? ReadLocal() : RemoteReadKey();
  }
  if (key == kEsc && !State().Local) key = DecodeEscape(key, 0);
  if (key == 0 && (LocalKeyWaiting() || RemoteKeyWaiting())) {
    key = ScanCodeKey(LocalKeyWaiting() ? ReadLocal() : RemoteReadKey());
  }
  return key == kNothing ? 0 : key;
}

std::string LineInput(std::string_view initial, uint8_t column, uint8_t row, uint8_t max_length,
                      uint8_t foreground, uint8_t background) {
  std::string text(initial);
  State().LastEditKey = 0;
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
        State().LastEditKey = key;
        return text;
      case 0:
      case kKeyUp:
      case kKeyDown:
      case kKeyRight:
      case kKeyLeft:
      case kKeyHome:
      case kKeyEnd:
      case kKeyPageUp:
      case kKeyPageDown:
      case kKeyDelete:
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

void SetLocalKeyHandler(LocalKeyHandler handler) {
  local_key_handler = handler != nullptr ? handler : PlainLocalKey;
}

uint8_t PlainLocalKey() {
  const uint8_t byte = LocalReadByte();
  if (byte == 0) return ScanCodeKey(LocalReadByte());
  return byte == kNothing ? 0 : byte;
}

}  // namespace door
