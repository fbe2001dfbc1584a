#pragma once
// The line editor behind HostInputLine: caller bytes in, echo and keys out.
// Printable characters (code page 437, 0x20 to 0xFE but DEL) are taken up
// to the maximum length and echoed; BS or DEL rubs out the last one; CR, or
// an LF that does not follow a CR, ends the line; every other byte is
// ignored, neither echoed nor stored. ANSI cursor and paging keys
// become BIOS key codes (scan code in the high byte) for the host's key
// hook; any other escape sequence is dropped whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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
    std::string echo;             // what goes back to the caller
    std::optional<uint16_t> key;  // a key for the key hook
  };
  Step Feed(uint8_t byte);

  bool done() const { return done_; }
  // True when the line was ended by a CR (for the next editor's `after_cr`).
  bool ended_by_cr() const { return ended_by_cr_; }
  const std::string& text() const { return text_; }

 private:
  enum class State { kText, kEscape, kSequence };
  std::optional<uint16_t> FinishSequence(uint8_t final_byte);

  std::size_t max_;
  std::string text_;
  State state_ = State::kText;
  std::string parameters_;
  bool after_cr_;
  bool done_ = false;
  bool ended_by_cr_ = false;
};

}  // namespace pex
