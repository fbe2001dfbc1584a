#pragma once
// A text console over video memory: a window with a cursor, a text colour and
// a background, as the PC's CRT services gave programs.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/platform/os_services.h"
#include "door/platform/video_memory.h"

namespace pc {

class TextConsole {
 public:
  // `tone_wait` waits out the bell's tone.
  TextConsole(VideoMemory& video, Sleeper& tone_wait);

  // The window covers all 80 columns of screen rows top..bottom (1-based);
  // the cursor moves to its top-left corner.
  void SetWindow(int top_row, int bottom_row);
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }

  // Cursor, 1-based and relative to the window.
  int CursorColumn() const;
  int CursorRow() const;
  // A position outside the window is ignored.
  void MoveCursor(int column, int row);

  // Cursor on the whole screen, 0-based, for the BIOS cursor functions. A
  // position off the screen is clamped onto it; while the cursor stands
  // outside the window, the window's operations act on the nearest position
  // inside it, so they never touch a cell outside the window.
  int ScreenCursorColumn() const { return cursor_column_; }
  int ScreenCursorRow() const { return cursor_row_; }
  void SetScreenCursor(int column, int row);

  // Text colour 0-15; 16 and up blink with the colour value mod 16.
  void SetTextColour(int colour) {
    const int blink = colour >= 16 ? 0x80 : 0;
    attribute_ = uint8_t((attribute_ & 0x70) | (colour & 0x0f) | blink);
  }
  // Background, taken mod 8.
  void SetBackground(int colour) {
    attribute_ = uint8_t((attribute_ & 0x8f) | ((colour & 0x07) << 4));
  }
  // Both at once, as the two calls above in turn would set them.
  void SetColours(int text, int background) {
    const int blink = text >= 16 ? 0x80 : 0;
    attribute_ = uint8_t((text & 0x0f) | blink | ((background & 0x07) << 4));
  }
  uint8_t Attribute() const { return attribute_; }

  void ClearWindow();       // current background; cursor to the corner
  void ClearToEndOfLine();  // from the cursor to the window's right edge
  // Draws the glyph at the cursor and advances: wrap after column 80, scroll
  // the window up at its bottom, the new line blank in the current colours.
  // A glyph inside the window short of its last column, as most are, is
  // drawn here; the edges are left to DrawAtEdge.
  void Draw(uint8_t glyph) {
    if (cursor_column_ >= 0 && cursor_column_ < kScreenColumns - 1 && cursor_row_ >= top_ - 1 &&
        cursor_row_ < bottom_) {
      uint8_t* cell =
          &video_.bytes[std::size_t(cursor_row_) * kBytesPerRow + std::size_t(cursor_column_) * 2];
      cell[0] = glyph;
      cell[1] = attribute_;
      ++cursor_column_;
      return;
    }
    DrawAtEdge(glyph);
  }
  void CarriageReturn();
  void LineFeed();   // next line, scrolling at the bottom
  void Backspace();  // one column left unless at column 1; nothing erased
  void Bell();       // the sound, then the tone's 800 ms wait

  // Writes text as a DOS program's console output does: CR, LF, BS and BEL
  // act, every other byte is drawn.
  void Write(std::string_view text);

 private:
  void DrawAtEdge(uint8_t glyph);
  void ScrollUp();

  VideoMemory& video_;
  Sleeper& tone_wait_;
  int top_ = 1;
  int bottom_ = 25;
  int cursor_column_ = 0;  // 0-based screen position
  int cursor_row_ = 0;
  uint8_t attribute_ = 0x07;
};

// The machine's one console, over Video(). It waits out the bell's tone
// through the BIOS wait service (BiosWait: interrupt 15h function 86h), which
// sends the line's output first; tests install their own 15h service so they
// do not sleep.
TextConsole& Console();

// The sound of Bell(): the terminal installs its beep; nothing by default
// (and for nullptr). Bell() then waits the length of the PC speaker's tone
// for BEL (875 Hz for 800 ms, the program waiting for it).
using BellHandler = void (*)();
void SetBellHandler(BellHandler handler);

}  // namespace pc
