#include "door/platform/key_decoder.h"

#include <array>

#include "runtime/cp437.h"

namespace pc {

namespace {

constexpr uint8_t kEsc = 0x1B;

struct Sequence {
  std::string_view bytes;
  uint8_t scan;
};

// The sequences of the usual terminals (xterm and its kin, the Linux console,
// VT220) for the keys the PC keyboard has, with their scan codes.
constexpr std::array kSequences = {
    // F1-F10
    Sequence{"\x1bOP", 0x3B},
    Sequence{"\x1bOQ", 0x3C},
    Sequence{"\x1bOR", 0x3D},
    Sequence{"\x1bOS", 0x3E},
    Sequence{"\x1b[11~", 0x3B},
    Sequence{"\x1b[12~", 0x3C},
    Sequence{"\x1b[13~", 0x3D},
    Sequence{"\x1b[14~", 0x3E},
    Sequence{"\x1b[15~", 0x3F},
    Sequence{"\x1b[17~", 0x40},
    Sequence{"\x1b[18~", 0x41},
    Sequence{"\x1b[19~", 0x42},
    Sequence{"\x1b[20~", 0x43},
    Sequence{"\x1b[21~", 0x44},
    Sequence{"\x1b[[A", 0x3B},
    Sequence{"\x1b[[B", 0x3C},
    Sequence{"\x1b[[C", 0x3D},
    Sequence{"\x1b[[D", 0x3E},
    Sequence{"\x1b[[E", 0x3F},
    // cursor keys, normal and application mode
    Sequence{"\x1b[A", 0x48},
    Sequence{"\x1b[B", 0x50},
    Sequence{"\x1b[C", 0x4D},
    Sequence{"\x1b[D", 0x4B},
    Sequence{"\x1bOA", 0x48},
    Sequence{"\x1bOB", 0x50},
    Sequence{"\x1bOC", 0x4D},
    Sequence{"\x1bOD", 0x4B},
    // Home, End, Insert, Delete, PgUp, PgDn
    Sequence{"\x1b[H", 0x47},
    Sequence{"\x1bOH", 0x47},
    Sequence{"\x1b[1~", 0x47},
    Sequence{"\x1b[7~", 0x47},
    Sequence{"\x1b[F", 0x4F},
    Sequence{"\x1bOF", 0x4F},
    Sequence{"\x1b[4~", 0x4F},
    Sequence{"\x1b[8~", 0x4F},
    Sequence{"\x1b[2~", 0x52},
    Sequence{"\x1b[3~", 0x53},
    Sequence{"\x1b[5~", 0x49},
    Sequence{"\x1b[6~", 0x51},
};

// Scan codes of the letters A-Z, which Alt-letter gives.
constexpr std::array<uint8_t, 26> kAltLetters = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};
static_assert(kAltLetters['C' - 'A'] == 0x2E);
static_assert(kAltLetters['J' - 'A'] == 0x24);
static_assert(kAltLetters['H' - 'A'] == 0x23);

constexpr uint8_t kCtrlAtScan = 0x03;

bool IsLetter(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

void KeyDecoder::Feed(uint8_t byte) {
  if (skipping_) {
    if (byte >= 0x20 && byte <= 0x3F) return;
    skipping_ = false;
    if (byte >= 0x40 && byte <= 0x7E) return;
  }
  if (!pending_.empty()) {
    pending_.push_back(char(byte));
    Decide();
    return;
  }
  if (utf8_left_ > 0 || byte >= 0x80) {
    FeedUtf8(byte);
    return;
  }
  switch (byte) {
    case kEsc:
      pending_.push_back(char(byte));
      break;
    case 0x7F:  // the Backspace key of most terminals
      Emit(8);
      break;
    case 0x00:  // Ctrl-@, an extended key on the PC
      EmitExtended(kCtrlAtScan);
      break;
    default:
      Emit(byte);
      break;
  }
}

void KeyDecoder::FeedUtf8(uint8_t byte) {
  if (utf8_left_ > 0) {
    if ((byte & 0xC0) != 0x80) {  // broken sequence: drop it, take the byte anew
      utf8_left_ = 0;
      Feed(byte);
      return;
    }
    utf8_value_ = (utf8_value_ << 6) | (byte & 0x3F);
    if (--utf8_left_ == 0) {
      int cp437 = rt::FromUnicode(utf8_value_);
      if (cp437 >= 0) Emit(uint8_t(cp437));
    }
    return;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_value_ = byte & 0x1F;
    utf8_left_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_value_ = byte & 0x0F;
    utf8_left_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_value_ = byte & 0x07;
    utf8_left_ = 3;
  }
  // anything else is no character: dropped
}

void KeyDecoder::Decide() {
  std::string_view seq = pending_;
  bool prefix = false;
  for (const Sequence& s : kSequences) {
    if (s.bytes == seq) {
      pending_.clear();
      EmitExtended(s.scan);
      return;
    }
    if (s.bytes.substr(0, seq.size()) == seq) prefix = true;
  }
  if (prefix) return;

  const uint8_t second = uint8_t(seq[1]);
  const uint8_t last = uint8_t(seq.back());
  if (second == '[') {
    // A control sequence we have no key for: wait for its final byte, then
    // drop it whole. A byte that cannot be part of it ends it early and is
    // taken anew.
    if (seq.size() == 2) return;
    if (last >= 0x20 && last <= 0x3F) {
      if (seq.size() < kMaxPending) return;
      pending_.clear();  // too long for any key: skip to its end
      skipping_ = true;
      return;
    }
    pending_.clear();
    if (last < 0x40 || last > 0x7E) Feed(last);
    return;
  }
  if (second == 'O') {
    if (seq.size() == 2) return;
    pending_.clear();  // an SS3 key we do not know
    return;
  }
  pending_.clear();
  if (IsLetter(second)) {
    EmitExtended(kAltLetters[std::size_t((second | 0x20) - 'a')]);
    return;
  }
  // ESC and then something else: the Escape key, then that key.
  Emit(kEsc);
  Feed(second);
}

void KeyDecoder::Timeout() {
  utf8_left_ = 0;
  skipping_ = false;
  if (pending_.empty()) return;
  if (pending_.size() <= 2) {
    // A lone ESC, or ESC and a key that might have begun a sequence.
    std::string typed = pending_;
    pending_.clear();
    Emit(kEsc);
    if (typed.size() == 2) Emit(uint8_t(typed[1]));
    return;
  }
  pending_.clear();
}

uint8_t KeyDecoder::TakeKey() {
  if (keys_.empty()) return 0;
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Clear() {
  skipping_ = false;
  pending_.clear();
  keys_.clear();
  utf8_left_ = 0;
}

}  // namespace pc
