#pragma once
// The sysop's keys as the PC's keyboard gives them to DOS: a plain key as
// its byte (Backspace 8, Enter 13), an extended key (function keys, Alt
// letters, cursor and editing keys) as 0 and its PC scan code. The bytes of
// the sysop's terminal go through the one key decoder (line/key_decoder.h);
// a key the PC keyboard lacks gives nothing. Pure: bytes in, key bytes out.

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "line/key_decoder.h"

namespace pc {

// The DOS key bytes of one decoded key, appended to `out`.
void AppendDosKey(line::Key key, std::deque<uint8_t>& out);

class DosKeys {
 public:
  // Every byte of a read, in order, as it came at `now_ms`.
  void Feed(std::string_view bytes, int64_t now_ms);
  // When a sequence under way is taken as typed (a lone ESC as Escape);
  // nothing when none is under way.
  std::optional<int64_t> PendingDeadline() const { return decoder_.PendingDeadline(); }
  void Expire(int64_t now_ms);
  bool Pending() const { return decoder_.Pending(); }

  bool HasKey() const { return !bytes_.empty(); }
  // The next key byte, 0 when none.
  uint8_t TakeKey();
  // Drops a sequence under way, whose rest will not be read; the keys of
  // the reads made so far stay.
  void DropPending();
  // Drops everything.
  void Clear();

 private:
  void TakeDecoded();

  line::KeyDecoder decoder_{line::kSysopTerminalKeys};
  std::deque<uint8_t> bytes_;
};

}  // namespace pc
