#pragma once
// The renderer: the PC screen drawn with ncurses on one sysop's terminal,
// the door's own or the one an attached console (`murmel --attach`) runs
// in. CP437 glyphs as Unicode, the 16 PC colours, the cursor; redraws are
// coalesced. A terminal shorter than the PC screen shows the rows that
// ScreenView picks (the 80 x 24 rules); a smaller one what fits, noted for
// the end.

#include <string>

#include "door/platform/screen_view.h"
#include "door/platform/video_memory.h"

struct screen;

namespace pc {

// What to draw: the PC screen's cells, its rows, the console window's last
// row (1-based; the status bar lies below) and the cursor (0-based).
struct ScreenSource {
  const VideoMemory* video = nullptr;
  int rows = 25;
  int window_bottom = 24;
  int cursor_column = 0;
  int cursor_row = 0;
};

class Renderer {
 public:
  // Starts ncurses on the terminal `fd` (kept open by the caller) in raw
  // mode, its alternate screen left so the last screen stays in view after.
  // False when the terminal cannot be drawn on, with why in `why` when
  // given (a TERM that terminfo does not know, or none).
  bool Open(int fd, std::string* why = nullptr);
  bool IsOpen() const { return screen_ != nullptr; }

  // Draws `source` when it changed: at once when `now`, else only when the
  // last draw is some 20 ms ago.
  void Draw(const ScreenSource& source, bool now);
  // The terminal changed its size: the next draw paints it anew.
  void Resize();
  void Bell();

  // Hands the terminal to a child program (its modes as before the door)
  // and takes it back after, painting the whole screen again.
  void Suspend();
  void Resume(const ScreenSource& source);

  // Ends drawing: the cursor goes below the PC screen's `rows` rows, which
  // stay in view. The caller restores the terminal's modes after.
  void Close(int rows);

  // The bytes that put the terminal back as Close does, for a crash to send
  // without ncurses; empty when not open.
  std::string CrashResetBytes(int rows) const;

  // When the terminal could not show the whole screen: the sentence the
  // sysop gets at the end; empty otherwise.
  std::string CutNotice(int rows) const;

 private:
  void SetUpColours();
  void DrawCell(int column, int row, unsigned char glyph, unsigned char attribute);

  screen* screen_ = nullptr;
  int fd_ = -1;
  void* file_ = nullptr;  // the FILE ncurses writes to
  bool suspended_ = false;
  bool sixteen_colours_ = false;
  bool colours_ = false;
  VideoMemory drawn_;
  int drawn_column_ = -1;
  int drawn_row_ = -1;
  int drawn_rows_ = 0;
  bool dirty_ = true;
  long last_draw_ = 0;
  ScreenView view_;
  // The smallest terminal drawn on, when it could not show the whole screen.
  bool cut_ = false;
  int cut_columns_ = 0;
  int cut_lines_ = 0;
};

}  // namespace pc
