/*
 * Turns bytes of text into character and attribute cells in video memory. Write gives bytes 7, 8,
 * 10 and 13 to their own methods and draws the rest; a glyph at an edge goes through DrawAtEdge,
 * which wraps by LineFeed, which scrolls at the window's bottom. The cursor is stored as a 0-based
 * screen position, while window rows and Char and Attr count from 1, hence the conversions by one.
 */
#include "door/platform/text_console.h"

#include <algorithm>
#include <cstring>

#include "door/platform/interrupts.h"

namespace pc {

namespace {

constexpr uint32_t kToneMicroseconds = 800'000;

BellHandler bell_handler = nullptr;

}  // namespace

TextConsole::TextConsole(VideoMemory& video, Sleeper& tone_wait)
    : video_(video), tone_wait_(tone_wait) {}

void TextConsole::SetWindow(int top_row, int bottom_row) {
  // A bad range leaves both window and cursor as they were.
  if (top_row < 1 || bottom_row < top_row || bottom_row > kMaxScreenRows) return;
  top_ = top_row;
  bottom_ = bottom_row;
  cursor_column_ = 0;
  cursor_row_ = top_ - 1;
}

// The BIOS may have put the cursor anywhere on the screen; the window's own
// operations act on the nearest position inside the window, so nothing they
// do ever reaches a cell outside it.
int TextConsole::CursorColumn() const {
  return std::clamp(cursor_column_, 0, kScreenColumns - 1) + 1;
}

int TextConsole::CursorRow() const {
  // With a window of rows 5 to 20, a stored row of 2 is screen row 3, clamped to 5, so window row
  // 1.
  return std::clamp(cursor_row_ + 1, top_, bottom_) - top_ + 1;
}

void TextConsole::MoveCursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > bottom_ - top_ + 1) return;
  cursor_column_ = column - 1;
  // In a window whose top is 5, row 3 is stored as 6, which is screen row 7.
  cursor_row_ = top_ - 1 + row - 1;
}

void TextConsole::SetScreenCursor(int column, int row) {
  cursor_column_ = std::clamp(column, 0, kScreenColumns - 1);
  cursor_row_ = std::clamp(row, 0, kMaxScreenRows - 1);
}

void TextConsole::ClearWindow() {
  for (int row = top_; row <= bottom_; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      video_.Char(column, row) = ' ';
      video_.Attr(column, row) = attribute_;
    }
  }
  cursor_column_ = 0;
  cursor_row_ = top_ - 1;
}

void TextConsole::ClearToEndOfLine() {
  const int row = top_ - 1 + CursorRow();
  for (int column = CursorColumn(); column <= kScreenColumns; ++column) {
    video_.Char(column, row) = ' ';
    video_.Attr(column, row) = attribute_;
  }
}

void TextConsole::DrawAtEdge(uint8_t glyph) {
  // From outside the window, the nearest place inside it.
  cursor_column_ = std::clamp(cursor_column_, 0, kScreenColumns - 1);
  cursor_row_ = std::clamp(cursor_row_, top_ - 1, bottom_ - 1);
  uint8_t* cell =
      &video_.bytes[std::size_t(cursor_row_) * kBytesPerRow + std::size_t(cursor_column_) * 2];
  cell[0] = glyph;
  cell[1] = attribute_;
  // The wrap comes as soon as column 80 is filled, so a glyph in the bottom right corner scrolls
  // the window at once.
  if (++cursor_column_ == kScreenColumns) {
    cursor_column_ = 0;
    LineFeed();
  }
}

void TextConsole::CarriageReturn() {
  cursor_column_ = 0;
}

void TextConsole::LineFeed() {
  cursor_column_ = CursorColumn() - 1;
  const int row = top_ - 1 + CursorRow();  // 1-based screen row
  // With bottom_ at 25, a stored row of 23 gives row 24 and moves to 24; from there row is 25, so
  // the window scrolls and the cursor stays.
  if (row < bottom_) {
    cursor_row_ = row;  // the next row, 0-based
  } else {
    ScrollUp();
    cursor_row_ = bottom_ - 1;
  }
}

void TextConsole::Backspace() {
  cursor_column_ = CursorColumn() - 1;
  cursor_row_ = top_ - 1 + CursorRow() - 1;
  // Stops at the left edge; it does not go back to the row above.
  if (cursor_column_ > 0) --cursor_column_;
}

void TextConsole::Bell() {
  if (bell_handler != nullptr) bell_handler();
  tone_wait_.Sleep(kToneMicroseconds);
}

void TextConsole::Write(std::string_view text) {
  for (char c : text) {
    switch (uint8_t(c)) {
      case 7:
        Bell();
        break;
      case 8:
        Backspace();
        break;
      case 10:
        LineFeed();
        break;
      case 13:
        CarriageReturn();
        break;
      default:
        Draw(uint8_t(c));
        break;
    }
  }
}

void TextConsole::ScrollUp() {
  if (bottom_ > top_) {
    // Source and destination overlap, hence memmove. A window of one row has nothing to move and
    // is only blanked.
    std::memmove(&video_.Char(1, top_), &video_.Char(1, top_ + 1),
                 std::size_t(bottom_ - top_) * kBytesPerRow);
  }
  for (int column = 1; column <= kScreenColumns; ++column) {
    video_.Char(column, bottom_) = ' ';
    video_.Attr(column, bottom_) = attribute_;
  }
}

TextConsole& Console() {
  // Static because the console keeps a reference to it.
  static BiosWait tone_wait;
  static TextConsole console(Video(), tone_wait);
  return console;
}

void SetBellHandler(BellHandler handler) {
  bell_handler = handler;
}

}  // namespace pc
