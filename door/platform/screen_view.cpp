#include "door/platform/screen_view.h"

#include <algorithm>

namespace pc {

void ScreenView::Follow(int lines, int rows, int window_bottom, int cursor_row) {
  rows_ = std::max(rows, 0);
  lines = std::max(lines, 0);
  if (lines >= rows_) {  // every row on its own line
    scrolled_rows_ = scrolled_lines_ = rows_;
    fixed_lines_ = 0;
    offset_ = 0;
    return;
  }
  const int below_window = rows_ - std::clamp(window_bottom, std::min(1, rows_), rows_);
  // At least one line scrolls, for the cursor; the rest of a tiny terminal
  // goes to the rows below the window, their last ones first.
  fixed_lines_ = std::min(below_window, std::max(lines - 1, 0));
  scrolled_lines_ = lines - fixed_lines_;
  scrolled_rows_ = rows_ - below_window;
  if (cursor_row >= 0 && cursor_row < scrolled_rows_) {
    if (cursor_row < offset_) offset_ = cursor_row;
    if (cursor_row >= offset_ + scrolled_lines_) offset_ = cursor_row - scrolled_lines_ + 1;
  }
  offset_ = std::clamp(offset_, 0, std::max(scrolled_rows_ - scrolled_lines_, 0));
}

int ScreenView::RowOnLine(int line) const {
  if (line < scrolled_lines_) return offset_ + line;
  return rows_ - fixed_lines_ + (line - scrolled_lines_);
}

int ScreenView::LineOfRow(int row) const {
  if (row >= offset_ && row < offset_ + scrolled_lines_ && row < scrolled_rows_) {
    return row - offset_;
  }
  if (row >= rows_ - fixed_lines_ && row < rows_)
    return scrolled_lines_ + row - (rows_ - fixed_lines_);
  return -1;
}

}  // namespace pc
