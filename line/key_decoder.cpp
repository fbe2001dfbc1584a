#include "line/key_decoder.h"

#include <array>

#include "runtime/cp437.h"

namespace line {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kNul = 0x00;

struct KeySequence {
  std::string_view bytes;
  Key key;
};

// The sequences of the usual terminals (xterm and its kin, the Linux console,
// VT220, ANSI BBS terminals) and the PC's NUL and scan code.
constexpr std::array kSequences = {
    // F1 to F10
    KeySequence{"\x1bOP", FunctionKey(1)},
    KeySequence{"\x1bOQ", FunctionKey(2)},
    KeySequence{"\x1bOR", FunctionKey(3)},
    KeySequence{"\x1bOS", FunctionKey(4)},
    KeySequence{"\x1b[11~", FunctionKey(1)},
    KeySequence{"\x1b[12~", FunctionKey(2)},
    KeySequence{"\x1b[13~", FunctionKey(3)},
    KeySequence{"\x1b[14~", FunctionKey(4)},
    KeySequence{"\x1b[15~", FunctionKey(5)},
    KeySequence{"\x1b[17~", FunctionKey(6)},
    KeySequence{"\x1b[18~", FunctionKey(7)},
    KeySequence{"\x1b[19~", FunctionKey(8)},
    KeySequence{"\x1b[20~", FunctionKey(9)},
    KeySequence{"\x1b[21~", FunctionKey(10)},
    KeySequence{"\x1b[[A", FunctionKey(1)},
    KeySequence{"\x1b[[B", FunctionKey(2)},
    KeySequence{"\x1b[[C", FunctionKey(3)},
    KeySequence{"\x1b[[D", FunctionKey(4)},
    KeySequence{"\x1b[[E", FunctionKey(5)},
    // cursor keys, normal and application mode
    KeySequence{"\x1b[A", kKeyUp},
    KeySequence{"\x1b[B", kKeyDown},
    KeySequence{"\x1b[C", kKeyRight},
    KeySequence{"\x1b[D", kKeyLeft},
    KeySequence{"\x1bOA", kKeyUp},
    KeySequence{"\x1bOB", kKeyDown},
    KeySequence{"\x1bOC", kKeyRight},
    KeySequence{"\x1bOD", kKeyLeft},
    // Home, End, Insert, Delete, PgUp, PgDn; ESC [ K is End on ANSI BBS
    // terminals
    KeySequence{"\x1b[H", kKeyHome},
    KeySequence{"\x1bOH", kKeyHome},
    KeySequence{"\x1b[1~", kKeyHome},
    KeySequence{"\x1b[7~", kKeyHome},
    KeySequence{"\x1b[F", kKeyEnd},
    KeySequence{"\x1b[K", kKeyEnd},
    KeySequence{"\x1bOF", kKeyEnd},
    KeySequence{"\x1b[4~", kKeyEnd},
    KeySequence{"\x1b[8~", kKeyEnd},
    KeySequence{"\x1b[2~", kKeyInsert},
    KeySequence{"\x1b[3~", kKeyDelete},
    KeySequence{"\x1b[5~", kKeyPageUp},
    KeySequence{"\x1b[6~", kKeyPageDown},
    // NUL and a PC scan code
    KeySequence{std::string_view("\0H", 2), kKeyUp},
    KeySequence{std::string_view("\0P", 2), kKeyDown},
    KeySequence{std::string_view("\0M", 2), kKeyRight},
    KeySequence{std::string_view("\0K", 2), kKeyLeft},
    KeySequence{std::string_view("\0G", 2), kKeyHome},
    KeySequence{std::string_view("\0O", 2), kKeyEnd},
    KeySequence{std::string_view("\0I", 2), kKeyPageUp},
    KeySequence{std::string_view("\0Q", 2), kKeyPageDown},
    KeySequence{std::string_view("\0S", 2), kKeyDelete},
};

constexpr bool ValidTable() {
  for (std::size_t i = 0; i < kSequences.size(); ++i) {
    const std::string_view bytes = kSequences[i].bytes;
    if (bytes.size() < 2 || bytes.size() > KeyDecoder::kMaxPending) return false;
    if (bytes[0] != char(kEsc) && bytes[0] != char(kNul)) return false;
    if (bytes[0] == char(kNul) && bytes.size() != 2) return false;
    if (bytes[0] == char(kEsc) && bytes[1] != '[' && bytes[1] != 'O') return false;
    if (kSequences[i].key <= kNoKey || kSequences[i].key >= kKeyUnknown) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kSequences[j].bytes == bytes) return false;
    }
  }
  return true;
}
// Every entry starts with ESC "[", ESC "O" or NUL, names a key, and is there
// once.
static_assert(ValidTable());

constexpr bool IsParameterOrIntermediate(uint8_t byte) {
  return byte >= 0x20 && byte <= 0x3F;
}
constexpr bool IsFinal(uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}
constexpr bool IsLetter(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// ESC "[" "1" ";" m and A to D: the cursor key with modifier m.
std::optional<Key> ModifiedCursorKey(std::string_view sequence) {
  if (sequence.size() < 6 || sequence.substr(0, 4) != "\x1b[1;") return std::nullopt;
  const std::string_view modifier = sequence.substr(4, sequence.size() - 5);
  if (modifier.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  switch (sequence.back()) {
    case 'A':
      return kKeyUp;
    case 'B':
      return kKeyDown;
    case 'C':
      return kKeyRight;
    case 'D':
      return kKeyLeft;
    default:
      return std::nullopt;
  }
}

// The UTF-8 form of each character of code page 437 from 80h up (two or
// three bytes; every one lies in the Basic Multilingual Plane).
struct Utf8Form {
  std::array<char, 3> bytes{};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {bytes.data(), size}; }
};

constexpr std::array<Utf8Form, 128> kUpperHalfUtf8 = [] {
  std::array<Utf8Form, 128> forms{};
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const char32_t c = rt::kCp437[0x80 + i];
    Utf8Form& form = forms[i];
    if (c < 0x800) {
      form.bytes = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)), 0};
      form.size = 2;
    } else {
      form.bytes = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                    char(0x80 | (c & 0x3F))};
      form.size = 3;
    }
  }
  return forms;
}();
static_assert(kUpperHalfUtf8[0x82 - 0x80].view() == "\xc3\xa9");      // é
static_assert(kUpperHalfUtf8[0xC9 - 0x80].view() == "\xe2\x95\x94");  // ╔
static_assert([] {
  for (const Utf8Form& form : kUpperHalfUtf8) {
    if (form.size < 2 || uint8_t(form.bytes[0]) < 0xC2) return false;
  }
  return true;
}());

// The code page 437 byte whose UTF-8 form `bytes` is, or nothing.
std::optional<uint8_t> Cp437OfUtf8Form(std::string_view bytes) {
  for (std::size_t i = 0; i < kUpperHalfUtf8.size(); ++i) {
    if (kUpperHalfUtf8[i].view() == bytes) return uint8_t(0x80 + i);
  }
  return std::nullopt;
}

// Whether `bytes` begin the UTF-8 form of a character of code page 437
// without being all of it.
bool BeginsUtf8Form(std::string_view bytes) {
  // Every form begins at C2h or above: most bytes begin none.
  if (bytes.empty() || uint8_t(bytes[0]) < 0xC2) return false;
  for (const Utf8Form& form : kUpperHalfUtf8) {
    if (form.size > bytes.size() && form.view().substr(0, bytes.size()) == bytes) return true;
  }
  return false;
}

}  // namespace

const KeyProfile kSysopTerminalKeys = {
    .utf8 = true,
    .utf8_in_cp437 = false,
    .nul_scan_codes = false,
    .escape_letter_is_alt = true,
    .modified_cursor_keys = false,
    .escape_pause_ms = 25,
    .sequence_pause_ms = 25,
};

// A lone ESC waits two pauses of 0.1 seconds, a sequence under way one.
const KeyProfile kCallerKeys = {
    .utf8 = false,
    .utf8_in_cp437 = true,
    .nul_scan_codes = true,
    .escape_letter_is_alt = false,
    .modified_cursor_keys = true,
    .escape_pause_ms = 200,
    .sequence_pause_ms = 100,
};

const KeyProfile kMappedCallerKeys = {
    .utf8 = false,
    .utf8_in_cp437 = false,
    .nul_scan_codes = true,
    .escape_letter_is_alt = false,
    .modified_cursor_keys = true,
    .escape_pause_ms = 200,
    .sequence_pause_ms = 100,
};

const KeyProfile kPluginCallerKeys = {
    .utf8 = false,
    .utf8_in_cp437 = false,
    .nul_scan_codes = false,
    .escape_letter_is_alt = false,
    .modified_cursor_keys = false,
    .escape_pause_ms = std::nullopt,
    .sequence_pause_ms = std::nullopt,
};

void KeyDecoder::Feed(uint8_t byte, int64_t now_ms) {
  last_byte_ms_ = now_ms;
  if (profile_->utf8) {
    if (std::optional<uint8_t> character = utf8_.Feed(byte)) FeedUnit(*character);
  } else if (profile_->utf8_in_cp437) {
    FeedCp437OrUtf8(byte);
  } else {
    FeedUnit(byte);
  }
}

// A code page 437 byte, or the next byte of a character's UTF-8 form: the
// whole form is its character; bytes that turn out to be no such form are
// the characters they are, in the order they came.
void KeyDecoder::FeedCp437OrUtf8(uint8_t byte) {
  if (!utf8_begun_.empty()) {
    utf8_begun_.push_back(char(byte));
    if (std::optional<uint8_t> character = Cp437OfUtf8Form(utf8_begun_)) {
      utf8_begun_.clear();
      FeedUnit(*character);
      return;
    }
    if (BeginsUtf8Form(utf8_begun_)) return;
    utf8_begun_.pop_back();
    ReleaseUtf8Begun();
  }
  if (BeginsUtf8Form(std::string_view(reinterpret_cast<const char*>(&byte), 1))) {
    utf8_begun_.push_back(char(byte));
    return;
  }
  FeedUnit(byte);
}

void KeyDecoder::ReleaseUtf8Begun() {
  const std::string typed = std::move(utf8_begun_);
  utf8_begun_.clear();
  for (char c : typed) FeedUnit(uint8_t(c));
}

void KeyDecoder::FeedUnit(uint8_t byte) {
  if (skipping_) {
    if (IsParameterOrIntermediate(byte)) return;
    skipping_ = false;
    if (IsFinal(byte)) return;
  }
  if (!pending_.empty()) {
    pending_.push_back(char(byte));
    Decide();
    return;
  }
  if (byte == kEsc || (byte == kNul && profile_->nul_scan_codes)) {
    pending_.push_back(char(byte));
    return;
  }
  Emit(byte);
}

void KeyDecoder::Decide() {
  const std::string_view sequence = pending_;
  bool prefix = false;
  for (const KeySequence& known : kSequences) {
    // Both tests below need the first byte (ESC or NUL) to match.
    if (known.bytes[0] != sequence[0]) continue;
    if (known.bytes == sequence) {
      pending_.clear();
      Emit(known.key);
      return;
    }
    if (known.bytes.substr(0, sequence.size()) == sequence) prefix = true;
  }
  if (prefix) return;

  const uint8_t last = uint8_t(sequence.back());
  if (uint8_t(sequence[0]) == kNul) {  // NUL and a scan code of no key
    pending_.clear();
    Emit(kKeyUnknown);
    return;
  }
  const uint8_t introducer = uint8_t(sequence[1]);
  if (sequence.size() == 2) {
    // ESC and a byte that begins no sequence of the table.
    if (introducer == '[' || introducer == 'O') return;
    pending_.clear();
    if (profile_->escape_letter_is_alt && IsLetter(introducer)) {
      Emit(AltKey(char(introducer)));
      return;
    }
    if (profile_->escape_letter_is_alt) Emit(kEsc);
    FeedUnit(introducer);  // a second ESC begins anew
    return;
  }
  if (introducer == '[') {
    // A control sequence: its parameter and intermediate bytes, then its
    // final byte. One the table lacks is used up whole; a byte that cannot
    // be part of it ends it and is taken anew.
    if (IsParameterOrIntermediate(last)) {
      if (sequence.size() < kMaxPending) return;
      pending_.clear();
      skipping_ = true;
      Emit(kKeyUnknown);
      return;
    }
    if (IsFinal(last)) {
      std::optional<Key> modified;
      if (profile_->modified_cursor_keys) modified = ModifiedCursorKey(sequence);
      pending_.clear();
      Emit(modified.value_or(kKeyUnknown));
      return;
    }
    pending_.clear();
    if (sequence.size() == 3) {
      IntroducerAlone(introducer);
    } else {
      Emit(kKeyUnknown);
    }
    FeedUnit(last);
    return;
  }
  // ESC "O" and one byte: a key the table lacks, or no such sequence.
  pending_.clear();
  if (IsFinal(last)) {
    Emit(kKeyUnknown);
    return;
  }
  IntroducerAlone(introducer);
  FeedUnit(last);
}

// ESC "[" or ESC "O" with nothing that continues it: as typed, ESC and the
// byte, or the byte alone where a source drops such an ESC.
void KeyDecoder::IntroducerAlone(uint8_t introducer) {
  if (profile_->escape_letter_is_alt) Emit(kEsc);
  Emit(introducer);
}

std::optional<int64_t> KeyDecoder::PendingDeadline() const {
  if (!Pending()) return std::nullopt;
  const bool lone_escape =
      utf8_begun_.empty() && pending_.size() == 1 && uint8_t(pending_[0]) == kEsc;
  const std::optional<int64_t> pause =
      lone_escape ? profile_->escape_pause_ms : profile_->sequence_pause_ms;
  if (!pause) return std::nullopt;
  return last_byte_ms_ + *pause;
}

bool KeyDecoder::Expire(int64_t now_ms) {
  const std::optional<int64_t> deadline = PendingDeadline();
  if (!deadline || (now_ms < *deadline && now_ms >= last_byte_ms_)) return false;
  ExpireNow();
  return true;
}

void KeyDecoder::ExpireNow() {
  // The first bytes of a UTF-8 form came last: they may end a sequence
  // before them as any byte does.
  ReleaseUtf8Begun();
  skipping_ = false;
  if (pending_.empty()) return;
  const std::string typed = pending_;
  pending_.clear();
  if (typed.size() == 1) {
    Emit(uint8_t(typed[0]));  // a lone ESC is the Escape key; a lone NUL is 0
  } else if (typed.size() == 2) {
    IntroducerAlone(uint8_t(typed[1]));
  } else {
    Emit(kKeyUnknown);  // cut short
  }
}

Key KeyDecoder::TakeKey() {
  if (keys_.empty()) return kNoKey;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Clear() {
  skipping_ = false;
  pending_.clear();
  utf8_begun_.clear();
  keys_.clear();
  utf8_ = Utf8Input();
}

}  // namespace line
