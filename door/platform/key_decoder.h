#pragma once
// Turns the bytes that the sysop's terminal sends into DOS key bytes: a
// plain key as its byte (Backspace 8, Enter 13), an extended key (function
// keys, Alt letters, cursor and editing keys) as 0 and its PC scan code, a
// UTF-8 character as its code page 437 byte. Sequences the PC keyboard has no
// key for are dropped whole. Pure: bytes in, key bytes out.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace pc {

class KeyDecoder {
 public:
  // Longest sequence kept while waiting for its end; anything longer is
  // dropped as garbage.
  static constexpr std::size_t kMaxPending = 32;

  void Feed(uint8_t byte);
  void Feed(std::string_view bytes) {
    for (char c : bytes) Feed(uint8_t(c));
  }
  // No further byte came in time: a sequence still open is taken as typed
  // (a lone ESC is the Escape key).
  void Timeout();
  // A sequence is open and its end may still come.
  bool Pending() const { return !pending_.empty(); }

  bool HasKey() const { return !keys_.empty(); }
  uint8_t TakeKey();
  void Clear();

 private:
  void Decide();
  void Emit(uint8_t key) { keys_.push_back(key); }
  void EmitExtended(uint8_t scan) {
    keys_.push_back(0);
    keys_.push_back(scan);
  }
  void FeedUtf8(uint8_t byte);

  std::string pending_;    // an escape sequence under way
  bool skipping_ = false;  // inside an overlong control sequence
  std::deque<uint8_t> keys_;
  char32_t utf8_value_ = 0;
  int utf8_left_ = 0;
};

}  // namespace pc
