#pragma once
// The sysop's mirror of the caller's screen: an ANSI interpreter that draws
// every byte the door sends into the local text window (rows 1 to
// AnsiRows - 1), never into the status row below it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/platform/text_console.h"

namespace door {

// The escape sequence being collected: empty, "\x1b", or "\x1b[" followed by
// digits and ";". Fixed storage, so feeding a byte never allocates.
class PendingText {
 public:
  static constexpr std::size_t kCapacity = 256;

  std::string_view View() const { return {text_, length_}; }
  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  void Clear() { length_ = 0; }
  void Append(char c) {
    if (length_ < kCapacity) text_[length_++] = c;
  }
  // Removes `count` characters from the third on (after "\x1b[").
  void EraseParameters(std::size_t count);

 private:
  char text_[kCapacity] = {};
  std::size_t length_ = 0;
};

// The interpreter's state.
struct AnsiInterpreter {
  // A copy of the door's row count (DoorState::ScreenRows), status row
  // included: the text ends at AnsiRows - 1. It lags behind the door's: it
  // draws with 25 rows from the start, before start-up has read the count
  // (the help screen and the start-up messages), and start-up hands it the
  // count only once it is fixed.
  uint8_t AnsiRows = 25;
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
// black, no attributes, 25 rows.
void AnsiInit();
// Feeds one byte to the interpreter: drawn, or taken into a sequence.
void AnsiPutChar(uint8_t ch);
// Draws text on the local screen only; nothing reaches the caller.
void AnsiWriteLocal(std::string_view text);

// The interpreter's working parts, for the operations above and for tests.
// Each acts on `screen` and draws through `console`.
void AnsiPutChar(AnsiInterpreter& screen, pc::TextConsole& console, uint8_t ch);
void LocalPutChar(AnsiInterpreter& screen, pc::TextConsole& console, uint8_t ch);
// The next numeric parameter of the pending sequence, -1 for none. A
// parameter of three or more digits writes the sequence and `command` out.
int16_t NextParam(AnsiInterpreter& screen, pc::TextConsole& console, uint8_t command);

}  // namespace door
