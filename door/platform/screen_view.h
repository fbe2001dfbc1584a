#pragma once
// Which rows of the PC screen the sysop's terminal shows. A terminal with a
// line for every row shows row r on line r. A shorter one (the 80 x 24 that
// most terminals open at, against the PC screen's 25 rows) keeps the rows
// below the console's window (the status bar) on its last lines and shows as
// many of the window's rows above them as fit, scrolled so that the cursor
// (the caller's input field) stays in view. The PC screen itself, and so
// everything the caller sees, stays as it is.

namespace pc {

class ScreenView {
 public:
  // Follows a terminal of `lines` lines over a PC screen of `rows` rows whose
  // console window ends at `window_bottom` (1-based) and whose cursor is on
  // `cursor_row` (0-based). The window's view moves only as far as it must
  // to hold the cursor; with the cursor below the window it stays.
  void Follow(int lines, int rows, int window_bottom, int cursor_row);

  // The terminal lines in use: one for each row, as far as there are lines.
  int Lines() const { return scrolled_lines_ + fixed_lines_; }
  // The PC screen row (0-based) on terminal line `line` (0-based, below
  // Lines()).
  int RowOnLine(int line) const;
  // The terminal line that shows PC screen row `row` (0-based), or -1.
  int LineOfRow(int row) const;

 private:
  int rows_ = 0;
  int scrolled_rows_ = 0;   // rows 0 .. scrolled_rows_ - 1 scroll in view
  int scrolled_lines_ = 0;  // the lines they have
  int fixed_lines_ = 0;     // the screen's last rows, always on the last lines
  int offset_ = 0;          // the first scrolled row in view
};

}  // namespace pc
