#pragma once
// Key sequences into keys, for every place that reads keys from a terminal:
// the door's caller, the sysop's keyboard, the plug-in host's line input.
// Bytes go in as they come, every byte of a read in order; keys come out in
// the same order. A sequence that has begun (ESC, ESC "[" ...) waits for its
// end until the source's pause has passed since its last byte; the owner
// asks PendingDeadline() when that is and calls Expire() once it is.
//
// Each source has a profile over the one table of sequences: whether its bytes are
// UTF-8 (the sysop's terminal), code page 437 that may hold UTF-8 (a
// caller's line set to code page 437) or code page 437 only (a line that
// maps the caller's UTF-8 itself), whether NUL and a PC scan code make a key,
// what ESC before a byte that begins no sequence means, and its pauses.
// Pure: bytes and times in, keys out.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "line/utf8.h"

namespace line {

// A key: 0 to 255 is the byte typed (code page 437), the named keys lie
// above the byte range, and so does kNoKey.
using Key = uint16_t;

inline constexpr Key kNoKey = 0x100;  // no key waiting
inline constexpr Key kKeyUp = 0x101;
inline constexpr Key kKeyDown = 0x102;
inline constexpr Key kKeyRight = 0x103;
inline constexpr Key kKeyLeft = 0x104;
inline constexpr Key kKeyHome = 0x105;
inline constexpr Key kKeyEnd = 0x106;
inline constexpr Key kKeyPageUp = 0x107;
inline constexpr Key kKeyPageDown = 0x108;
inline constexpr Key kKeyInsert = 0x109;
inline constexpr Key kKeyDelete = 0x10A;
inline constexpr Key kKeyF1 = 0x10B;  // F1 to F10 follow in order
inline constexpr Key kKeyF10 = kKeyF1 + 9;
// A whole sequence that is no key of the source's table: taken off the
// input, and a key only where a reader counts used-up sequences.
inline constexpr Key kKeyUnknown = 0x120;
inline constexpr Key kKeyAltA = 0x141;  // Alt-A to Alt-Z follow in order
inline constexpr Key kKeyAltZ = kKeyAltA + 25;

constexpr Key FunctionKey(int number) {
  return Key(kKeyF1 + number - 1);
}
constexpr Key AltKey(char letter) {
  return Key(kKeyAltA + ((letter | 0x20) - 'a'));
}
constexpr bool IsByteKey(Key key) {
  return key < 0x100;
}
static_assert(FunctionKey(10) == kKeyF10 && AltKey('z') == kKeyAltZ && AltKey('C') == AltKey('c'));
static_assert(!IsByteKey(kNoKey) && IsByteKey(0xFF) && kKeyUnknown > kKeyF10);

// One table of sequences serves every source; a profile says how a source
// reads it.
struct KeyProfile {
  // The bytes are UTF-8; a character becomes its code page 437 byte, one
  // that code page 437 lacks is no key.
  bool utf8 = false;
  // The bytes are code page 437, but the whole UTF-8 form of a character
  // code page 437 holds (two or three bytes) is that character: boards that
  // turn the door's output into UTF-8 for the caller pass his keys on as
  // they are. Every other byte stays the character it is; the first bytes
  // of such a form wait for the rest as long as a sequence does.
  bool utf8_in_cp437 = false;
  // NUL and the next byte are one key: a PC scan code from the table (as
  // "\0H"), any other one kKeyUnknown.
  bool nul_scan_codes = false;
  // ESC before a letter is Alt and that letter, before any other byte that
  // begins no sequence it is the Escape key; without this the ESC is
  // dropped and the byte taken as it is.
  bool escape_letter_is_alt = false;
  // ESC "[" "1" ";" and a modifier before a cursor letter is that cursor key.
  bool modified_cursor_keys = false;
  // How long a lone ESC, and a longer sequence, waits for its next byte;
  // nothing: as long as it takes.
  std::optional<int64_t> escape_pause_ms;
  std::optional<int64_t> sequence_pause_ms;
};

// The sysop's terminal: xterm and its kin, the Linux console, VT220.
extern const KeyProfile kSysopTerminalKeys;
// A caller's terminal on the door's line: ANSI cursor and editing keys and
// the PC's NUL and scan code; a line set to code page 437, whose UTF-8
// characters are taken as theirs.
extern const KeyProfile kCallerKeys;
// The same on a line that maps the caller's UTF-8 to code page 437 itself
// (utf8): every byte is the character it is.
extern const KeyProfile kMappedCallerKeys;
// A caller's terminal in the plug-in host's line input: the same ANSI keys,
// no scan codes, and an ESC waits for its next byte as long as it takes.
extern const KeyProfile kPluginCallerKeys;

class KeyDecoder {
 public:
  // Longest control sequence kept while waiting for its end; the rest of a
  // longer one is skipped to its final byte.
  static constexpr std::size_t kMaxPending = 32;

  explicit KeyDecoder(const KeyProfile& profile) : profile_(&profile) {}

  // One byte that came at `now_ms` (any clock that does not jump forward;
  // a clock that went back ends the pause at once).
  void Feed(uint8_t byte, int64_t now_ms);
  void Feed(std::string_view bytes, int64_t now_ms) {
    for (char c : bytes) Feed(uint8_t(c), now_ms);
  }

  // When the sequence under way is taken as typed if no byte comes first;
  // nothing when none is under way or its pause has no end.
  std::optional<int64_t> PendingDeadline() const;
  // Takes a sequence under way as typed when its deadline has come by
  // `now_ms` (a lone ESC is the Escape key); gives whether it did.
  bool Expire(int64_t now_ms);
  // Takes a sequence under way as typed now, whatever its pause.
  void ExpireNow();
  // A sequence has begun and its end may still come.
  bool Pending() const { return !pending_.empty() || skipping_ || !utf8_begun_.empty(); }

  bool HasKey() const { return !keys_.empty(); }
  // The next key, or kNoKey.
  Key TakeKey();
  // Drops the keys not taken yet and any sequence under way.
  void Clear();

 private:
  void FeedUnit(uint8_t byte);
  void FeedCp437OrUtf8(uint8_t byte);
  void ReleaseUtf8Begun();
  void Decide();
  void IntroducerAlone(uint8_t introducer);
  void Emit(Key key) { keys_.push_back(key); }

  const KeyProfile* profile_;
  std::string pending_;     // a sequence under way
  bool skipping_ = false;   // inside a control sequence too long to keep
  std::string utf8_begun_;  // utf8_in_cp437: the first bytes of a character's form
  int64_t last_byte_ms_ = 0;
  Utf8Input utf8_;
  std::deque<Key> keys_;
};

}  // namespace line
