/*
 * Turns the bytes of a screen into drawing on the local text console, carrying out the ANSI
 * sequences among them. AnsiPutChar handles the common bytes and passes the rest to
 * AnsiPutSpecial, which collects a sequence in PendingSequence until a command byte arrives;
 * CarryOut then takes the parameters off with NextParam and moves, clears or colours. A sequence
 * that does not fit the grammar is drawn as plain characters by WriteOut. State lives on between
 * calls, so a sequence may arrive in pieces.
 */
#include "door/ansi_screen.h"

#include <algorithm>
#include <array>

namespace door {

namespace {

constexpr uint8_t kEsc = 0x1b;
constexpr int kColumns = pc::kScreenColumns;

AnsiInterpreter screen;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// What a byte is to a pending sequence.
enum class Kind : uint8_t { kOther, kParameter, kCommand, kBracket, kEscape };

// Bytes not listed stay kOther and break off a sequence: "\x1b[?7h" is written out at the "?", and
// "7h" follows as plain text. A new command needs its letter here as well as a case in CarryOut,
// or it never gets there.
constexpr std::array<Kind, 256> kKind = [] {
  std::array<Kind, 256> kinds{};
  for (char c : std::string_view("0123456789;")) kinds[uint8_t(c)] = Kind::kParameter;
  for (char c : std::string_view("ABCDHJKfmsu")) kinds[uint8_t(c)] = Kind::kCommand;
  kinds['['] = Kind::kBracket;
  kinds[kEsc] = Kind::kEscape;
  return kinds;
}();
static_assert(kKind['m'] == Kind::kCommand && kKind[';'] == Kind::kParameter);
// A string_view ends before the literal's closing NUL; looping over the bare literal would mark
// byte 0 too.
static_assert(kKind['h'] == Kind::kOther && kKind[0] == Kind::kOther);

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to PC colour order.
constexpr int16_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The last row the text may use: the window's, above the status row.
int LastRow(const pc::TextConsole& console) {
  return console.WindowBottom();
}

// Draws the pending sequence, then `extra` when given, as plain characters,
// and forgets the sequence.
void WriteOut(AnsiInterpreter& s, pc::TextConsole& console, int extra) {
  for (char c : s.PendingSequence.Start()) ApplyAttributesAndDraw(s, console, uint8_t(c));
  for (char c : s.PendingSequence.Parameters()) ApplyAttributesAndDraw(s, console, uint8_t(c));
  if (extra >= 0) ApplyAttributesAndDraw(s, console, uint8_t(extra));
  // Clearing comes last, since the loops above read the pending text. Parameters already taken are
  // not drawn again: "\x1b[1;100m" shows ESC, "[", "100" and "m".
  s.PendingSequence.Clear();
}

// A movement count: a missing parameter counts as 1.
int16_t CountParam(AnsiInterpreter& s, pc::TextConsole& console, uint8_t command) {
  int16_t n = NextParam(s, console, command);
  // A written 0 stays 0, so "\x1b[0A" leaves the cursor where it is.
  return n == -1 ? int16_t{1} : n;
}

// AttrPending may stay set: with all three flags off, folding them in changes nothing.
void ResetColours(AnsiInterpreter& s) {
  s.Foreground = 7;
  s.Background = 0;
  s.Bold = false;
  s.Blink = false;
  s.Reverse = false;
}

void SetColours(AnsiInterpreter& s, pc::TextConsole& console, uint8_t command) {
  // The command byte is never appended, so length 2 means no parameters at all.
  if (s.PendingSequence.Length() == 2) ResetColours(s);  // "\x1b[m"
  for (int16_t n = NextParam(s, console, command); n != -1; n = NextParam(s, console, command)) {
    if (n == 0) {
      ResetColours(s);
    } else if (n == 1) {
      s.Bold = true;
    } else if (n == 5) {
      s.Blink = true;
    } else if (n == 7) {
      s.Reverse = true;
    } else if (n >= 30 && n <= 37) {
      s.Foreground = kPcColour[n - 30];
    } else if (n >= 40 && n <= 47) {
      s.Background = kPcColour[n - 40];
    }
    // A new foreground drops the bold bit, so colours too ask for the flags to be folded in again.
    // "\x1b[1;31m" sets Bold and foreground 4, and the next character is drawn in 4 | 8 = 12.
    if (n == 1 || n == 5 || n == 7 || (n >= 30 && n <= 47)) s.AttrPending = true;
  }
}

// Clears rows first..last in black (only the rows that exist), then sets
// the text window again and puts the cursor back.
void ClearRows(pc::TextConsole& console, int first, int last) {
  last = std::min(last, pc::kMaxScreenRows);
  if (first < 1 || first > last) return;
  const int x = console.CursorColumn();
  const int y = console.CursorRow();
  const int top = console.WindowTop();
  const int bottom = console.WindowBottom();
  // ClearWindow works on the window, so the window is narrowed to the rows for a moment. The
  // cursor was read under the old window and is put back only once that window is set again, so
  // its coordinates mean the same.
  console.SetWindow(first, last);
  console.SetBackground(0);
  console.ClearWindow();
  console.SetWindow(top, bottom);
  console.MoveCursor(x, y);
}

// The parameters must still be pending here; the caller clears the sequence afterwards. Relative
// moves stop at the edges: from row 3, "\x1b[5A" gives max(3 - 5, 1) = 1.
void CarryOut(AnsiInterpreter& s, pc::TextConsole& console, uint8_t command) {
  switch (command) {
    case 'A':
      s.Count = CountParam(s, console, command);
      console.MoveCursor(console.CursorColumn(), std::max(console.CursorRow() - s.Count, 1));
      break;
    case 'B':
      s.Count = CountParam(s, console, command);
      console.MoveCursor(console.CursorColumn(),
                         std::min(console.CursorRow() + s.Count, LastRow(console)));
      break;
    case 'C':
      s.Count = CountParam(s, console, command);
      console.MoveCursor(std::min(console.CursorColumn() + s.Count, kColumns), console.CursorRow());
      break;
    case 'D':
      s.Count = CountParam(s, console, command);
      console.MoveCursor(std::max(console.CursorColumn() - s.Count, 1), console.CursorRow());
      break;
    case 'H':
    case 'f':
      // The row is read before the column, as they stand in the sequence. "\x1b[;5H" gives 0 and
      // 5, so row 1, column 5; "\x1b[5H" gives 5 and -1, so row 5, column 1.
      s.Row = NextParam(s, console, command);
      s.Column = NextParam(s, console, command);
      if (s.Row <= 0) s.Row = 1;
      if (s.Column <= 0) s.Column = 1;
      // A position outside the window is ignored, not clamped as the relative moves are.
      if (s.Column <= kColumns && s.Row <= LastRow(console)) console.MoveCursor(s.Column, s.Row);
      break;
    case 'J':
      switch (NextParam(s, console, command)) {
        case 2:
          console.SetBackground(0);
          console.ClearWindow();
          break;
        case 0:
          ClearRows(console, console.CursorRow(), LastRow(console));
          break;
        case 1:
          ClearRows(console, 1, console.CursorRow());
          break;
        default:
          break;
      }
      break;
    case 'K':
      // Black here does not leak into later text: both colours are set again from the interpreter
      // before a character is drawn.
      console.SetBackground(0);
      console.ClearToEndOfLine();
      break;
    case 'm':
      SetColours(s, console, command);
      break;
    case 's':
      s.SavedRow = int16_t(console.CursorRow());
      s.SavedColumn = int16_t(console.CursorColumn());
      break;
    case 'u':
      // A saved position serves once; a second "u" without an "s" between finds -1 and does not
      // move.
      if (s.SavedRow > -1) console.MoveCursor(s.SavedColumn, s.SavedRow);
      s.SavedRow = -1;
      s.SavedColumn = -1;
      break;
    default:
      break;
  }
}

void Tab(pc::TextConsole& console) {
  const int x = console.CursorColumn();
  // Stops are at columns 8, 16, 24 and so on: from 1 to 8, from 8 to 16. A stop at or past the
  // last column becomes 1, which means a new line.
  int column = x < kColumns ? (x / 8 + 1) * 8 : 1;
  if (column >= kColumns) column = 1;
  console.MoveCursor(column, console.CursorRow());
  if (column == 1) {
    console.CarriageReturn();
    console.LineFeed();
  }
}

void LocalBackspace(pc::TextConsole& console) {
  const int x = console.CursorColumn();
  const int y = console.CursorRow();
  if (x > 1) {
    console.Backspace();
    console.Draw(' ');
    // Drawing the blank moves the cursor on, so it has to step back again. In column 1 the last
    // cell of the row above is blanked the same way; at the top left nothing happens.
    console.Backspace();
  } else if (y > 1) {
    console.MoveCursor(kColumns, y - 1);
    console.Draw(' ');
    console.MoveCursor(kColumns, y - 1);
  }
}

}  // namespace

AnsiInterpreter& Interpreter() {
  return screen;
}

void AnsiInit() {
  screen = AnsiInterpreter{};
}

int16_t NextParam(AnsiInterpreter& s, pc::TextConsole& console, uint8_t command) {
  PendingText& pending = s.PendingSequence;
  // With no digit left the list is over, even if semicolons remain. It also means the text below
  // is not empty, so text[0] exists.
  if (!pending.DigitAhead()) return -1;
  const std::string_view text = pending.Parameters();
  if (text[0] == ';') {
    pending.EraseParameters(1);
    return 0;
  }
  std::size_t digits = 0;
  int16_t value = 0;
  // Stopping at three digits keeps the value at 999 or less, well within int16_t.
  while (digits < 3 && digits < text.size() && IsDigit(text[digits])) {
    value = int16_t(value * 10 + (text[digits] - '0'));
    ++digits;
  }
  if (digits == 3) {
    WriteOut(s, console, command);
    // The write-out has emptied the sequence, so a caller asking for more gets -1 again and its
    // loop ends.
    return -1;
  }
  std::size_t taken = digits;
  // The separator goes with its number; left behind, it would read as an empty parameter, 0.
  // "1;31" thus yields 1, 31, then -1.
  if (taken < text.size() && text[taken] == ';') ++taken;
  pending.EraseParameters(taken);
  return value;
}

void ApplyAttributesAndDraw(AnsiInterpreter& s, pc::TextConsole& console, uint8_t ch) {
  if (s.AttrPending) {
    if (s.Bold) s.Foreground = int16_t(s.Foreground | 8);
    if (s.Blink) s.Foreground = int16_t(s.Foreground | 16);
    if (s.Reverse) std::swap(s.Foreground, s.Background);
    // The flags are folded in once per change, not per character: a second swap would undo
    // Reverse.
    s.AttrPending = false;
  }
  console.SetColours(s.Foreground, s.Background);
  switch (ch) {
    case 7:
      console.Bell();
      break;
    case 8:
      LocalBackspace(console);
      break;
    case 9:
      Tab(console);
      break;
    case 10:
      console.SetBackground(0);
      console.LineFeed();
      break;
    case 11:
      console.MoveCursor(1, 1);
      break;
    case 12:
      console.SetBackground(0);
      console.ClearWindow();
      break;
    case 13:
      console.SetBackground(0);
      console.CarriageReturn();
      break;
    default:
      console.Draw(ch);
      break;
  }
}

void AnsiPutSpecial(AnsiInterpreter& s, pc::TextConsole& console, uint8_t ch) {
  PendingText& pending = s.PendingSequence;
  const Kind kind = kKind[ch];
  if (pending.Empty()) {
    if (kind == Kind::kEscape) {
      pending.Append(char(kEsc));
    } else {
      ApplyAttributesAndDraw(s, console, ch);
    }
    return;
  }
  switch (kind) {
    case Kind::kEscape:  // an ESC inside a sequence starts no new one
      WriteOut(s, console, ch);
      return;
    case Kind::kBracket:
      // Length 1 means only ESC has come, the one place where "[" belongs. Parameters and commands
      // need both, so "\x1bA" is drawn as two characters.
      if (pending.Length() == 1) {
        pending.Append('[');
      } else {
        WriteOut(s, console, ch);
      }
      return;
    case Kind::kCommand:
      if (pending.Length() == 1) {
        WriteOut(s, console, ch);
      } else {
        CarryOut(s, console, ch);
        pending.Clear();
      }
      return;
    case Kind::kParameter:
      if (pending.Length() == 1) {
        WriteOut(s, console, ch);
      } else {
        pending.Append(char(ch));
        // The byte is already appended, hence -1 for no extra one. With a window of 24 rows, the
        // 25th character makes the sequence too long and it is drawn, which also keeps it far
        // below the buffer's capacity.
        if (int(pending.Length()) > LastRow(console)) WriteOut(s, console, -1);
      }
      return;
    case Kind::kOther:
      WriteOut(s, console, ch);
      return;
  }
}

void AnsiPutChar(uint8_t ch) {
  AnsiPutChar(screen, pc::Console(), ch);
}

void AnsiWriteLocal(std::string_view text) {
  pc::TextConsole& console = pc::Console();
  // This is the same interpreter that takes the caller's bytes, so colours set by this text carry
  // over to what is drawn next.
  for (char c : text) AnsiPutChar(screen, console, uint8_t(c));
}

}  // namespace door
