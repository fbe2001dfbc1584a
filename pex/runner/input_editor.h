#pragma once
// The line editor behind HostInputLine: caller bytes in, echo and keys out.
// The bytes go through the one key decoder (line/key_decoder.h), every byte
// in order. Printable characters (code page 437, 0x20 to 0xFE but DEL) are
// taken up to the maximum length and echoed; BS or DEL rubs out the last
// one; CR, or an LF that does not follow a CR, ends the line; every other
// byte is ignored, neither echoed nor stored. ANSI cursor and paging keys
// become BIOS key codes (scan code in the high byte) for the host's key
// hook; any other escape sequence is dropped whole, and an ESC before a
// plain key is dropped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "line/key_decoder.h"

namespace pex {

// BIOS codes of the keys the editor recognises.
inline constexpr uint16_t kKeyUp = 0x4800;
inline constexpr uint16_t kKeyDown = 0x5000;
inline constexpr uint16_t kKeyRight = 0x4D00;
inline constexpr uint16_t kKeyLeft = 0x4B00;
inline constexpr uint16_t kKeyHome = 0x4700;
inline constexpr uint16_t kKeyEnd = 0x4F00;
inline constexpr uint16_t kKeyPageUp = 0x4900;
inline constexpr uint16_t kKeyPageDown = 0x5100;

class InputEditor {
 public:
  // `max` below 0 counts as 0. `after_cr` tells that the caller's last byte
  // before this line was the CR that ended the previous one, so a first LF
  // belongs to that CR.
  InputEditor(int max, bool after_cr);

  struct Step {
    std::string echo;            // what goes back to the caller
    std::vector<uint16_t> keys;  // keys for the key hook, in order
  };
  Step Feed(uint8_t byte);

  bool done() const { return done_; }
  // True when the line was ended by a CR (for the next editor's `after_cr`).
  bool ended_by_cr() const { return ended_by_cr_; }
  const std::string& text() const { return text_; }

 private:
  void Apply(line::Key key, bool after_cr, Step& step);

  std::size_t max_;
  std::string text_;
  // An ESC waits for its next byte as long as it takes: no time goes in.
  line::KeyDecoder decoder_{line::kPluginCallerKeys};
  bool after_cr_;
  bool done_ = false;
  bool ended_by_cr_ = false;
};

}  // namespace pex
