#pragma once
// The sysop's mirror of the caller's screen: an ANSI interpreter that draws
// every byte the door sends into the local text window, never into the
// status row below it. The window's last row is the interpreter's last row:
// start-up sets the window from the door's one row count (rows 1 to
// DoorState::ScreenRows - 1), and the interpreter keeps no count of its own.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/platform/text_console.h"

namespace door {

// The escape sequence being collected: empty, "\x1b", or "\x1b[" followed by
// digits and ";". Fixed storage, so feeding a byte never allocates. The
// parameters a command has taken are skipped, not moved out, and where the
// last digit stands is noted as it comes, so nothing is read twice.
class PendingText {
 public:
  static constexpr std::size_t kCapacity = 256;

  // "\x1b" or "\x1b[" (or nothing), then the parameters not yet taken.
  std::string_view Start() const { return {text_, length_ < 2 ? length_ : 2}; }
  std::string_view Parameters() const {
    return length_ <= 2 ? std::string_view()
                        : std::string_view(text_ + 2 + taken_, length_ - 2 - taken_);
  }
  std::size_t Length() const { return length_ - taken_; }
  bool Empty() const { return length_ == 0; }
  // Whether a digit stands among the parameters not yet taken.
  bool DigitAhead() const { return last_digit_ >= 2 + taken_ && last_digit_ < length_; }
  void Clear() {
    length_ = 0;
    taken_ = 0;
    last_digit_ = 0;
  }
  void Append(char c) {
    if (length_ == kCapacity) return;
    if (c >= '0' && c <= '9') last_digit_ = length_;
    text_[length_++] = c;
  }
  // Takes `count` characters from the third on (after "\x1b[").
  void EraseParameters(std::size_t count) {
    if (length_ <= 2) return;
    taken_ += count < Length() - 2 ? count : Length() - 2;
  }

 private:
  char text_[kCapacity] = {};
  std::size_t length_ = 0;      // of text_, taken parameters included
  std::size_t taken_ = 0;       // parameters taken, from the third character on
  std::size_t last_digit_ = 0;  // where the last digit stands in text_; 0: none
};

// The interpreter's state.
struct AnsiInterpreter {
  PendingText PendingSequence;
  int16_t SavedRow = -1;
  int16_t SavedColumn = -1;
  int16_t Foreground = 7;
  int16_t Background = 0;
  bool AttrPending = false;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;
  int16_t Count = 0;
  int16_t Column = 0;
  int16_t Row = 0;
};

// The program's one interpreter, drawing through pc::Console(): this
// unit's own state, cleared by AnsiInit (and so by ResetState).
AnsiInterpreter& Interpreter();

// Resets the interpreter: nothing pending, nothing saved, light grey on
// black, no attributes.
void AnsiInit();
// Feeds one byte to the interpreter: drawn, or taken into a sequence.
void AnsiPutChar(uint8_t ch);
// Draws text on the local screen only; nothing reaches the caller.
void AnsiWriteLocal(std::string_view text);

// The interpreter's working parts, for the operations above and for tests.
// Each acts on `screen` and draws through `console`.
//
// AnsiPutChar itself draws a plain character when no sequence is pending
// and no attribute waits to be applied, and takes a parameter character
// into a sequence that has room for it: most of a screen's bytes. Every
// other byte goes to AnsiPutSpecial.
void AnsiPutSpecial(AnsiInterpreter& screen, pc::TextConsole& console, uint8_t ch);
inline void AnsiPutChar(AnsiInterpreter& screen, pc::TextConsole& console, uint8_t ch) {
  PendingText& pending = screen.PendingSequence;
  if (pending.Empty()) {
    // Below 7 and from 14 on, all but ESC, are drawn as they are.
    if ((ch < 7 || ch >= 14) && ch != 0x1b && !screen.AttrPending) {
      console.SetColours(screen.Foreground, screen.Background);
      console.Draw(ch);
      return;
    }
  } else if (((ch >= '0' && ch <= '9') || ch == ';') && pending.Length() >= 2 &&
             int(pending.Length()) < console.WindowBottom()) {
    pending.Append(char(ch));  // no longer than the text rows: no write-out
    return;
  }
  AnsiPutSpecial(screen, console, ch);
}
// Folds pending bold, blink and reverse into the colours, then draws the
// byte on the local console: BEL, BS, TAB, LF, VT, FF and CR as what they
// do, any other byte as its character.
void ApplyAttributesAndDraw(AnsiInterpreter& screen, pc::TextConsole& console, uint8_t ch);
// The next numeric parameter of the pending sequence, -1 for none. A
// parameter of three or more digits writes the sequence and `command` out.
int16_t NextParam(AnsiInterpreter& screen, pc::TextConsole& console, uint8_t command);

}  // namespace door
