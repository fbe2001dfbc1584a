#include "door/platform/dos_keys.h"

#include <array>

namespace pc {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDel = 0x7F;  // the Backspace key of most terminals
constexpr uint8_t kCtrlAtScan = 0x03;

// PC scan codes of the named keys, in the decoder's order from kKeyUp.
constexpr std::array<uint8_t, 20> kNamedScanCodes = {
    0x48, 0x50, 0x4D, 0x4B, 0x47, 0x4F, 0x49, 0x51, 0x52, 0x53,  // Up .. Delete
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,  // F1 .. F10
};
static_assert(line::kKeyDelete - line::kKeyUp == 9 && line::kKeyF1 - line::kKeyUp == 10);
static_assert(kNamedScanCodes[line::kKeyF10 - line::kKeyUp] == 0x44);
static_assert(kNamedScanCodes[line::kKeyPageDown - line::kKeyUp] == 0x51);

// Scan codes of the letters A-Z, which Alt-letter gives.
constexpr std::array<uint8_t, 26> kAltLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};
static_assert(kAltLetters['C' - 'A'] == 0x2E);
static_assert(kAltLetters['J' - 'A'] == 0x24);
static_assert(kAltLetters['H' - 'A'] == 0x23);

void AppendExtended(uint8_t scan, std::deque<uint8_t>& out) {
  out.push_back(0);
  out.push_back(scan);
}

}  // namespace

void AppendDosKey(line::Key key, std::deque<uint8_t>& out) {
  if (line::IsByteKey(key)) {
    if (key == kDel) {
      out.push_back(kBackspace);
    } else if (key == 0) {
      AppendExtended(kCtrlAtScan, out);  // Ctrl-@, an extended key on the PC
    } else {
      out.push_back(uint8_t(key));
    }
  } else if (key >= line::kKeyUp && key <= line::kKeyF10) {
    AppendExtended(kNamedScanCodes[std::size_t(key - line::kKeyUp)], out);
  } else if (key >= line::kKeyAltA && key <= line::kKeyAltZ) {
    AppendExtended(kAltLetters[std::size_t(key - line::kKeyAltA)], out);
  }
  // kKeyUnknown and kNoKey: nothing
}

void DosKeys::Feed(std::string_view bytes, int64_t now_ms) {
  decoder_.Feed(bytes, now_ms);
  TakeDecoded();
}

void DosKeys::Expire(int64_t now_ms) {
  if (decoder_.Expire(now_ms)) TakeDecoded();
}

void DosKeys::TakeDecoded() {
  while (decoder_.HasKey()) AppendDosKey(decoder_.TakeKey(), bytes_);
}

uint8_t DosKeys::TakeKey() {
  if (bytes_.empty()) return 0;
  const uint8_t byte = bytes_.front();
  bytes_.pop_front();
  return byte;
}

void DosKeys::DropPending() {
  TakeDecoded();
  decoder_.Clear();
}

void DosKeys::Clear() {
  decoder_.Clear();
  bytes_.clear();
}

}  // namespace pc
