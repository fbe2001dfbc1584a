#include "door/platform/screen_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pc {
namespace {

// The PC screen rows (0-based) on each terminal line.
std::vector<int> Shown(const ScreenView& view) {
  std::vector<int> rows;
  for (int line = 0; line < view.Lines(); ++line) rows.push_back(view.RowOnLine(line));
  return rows;
}

std::vector<int> Range(int first, int last) {
  std::vector<int> rows;
  for (int row = first; row <= last; ++row) rows.push_back(row);
  return rows;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each row shown is found again on its line, and a row not shown has none.
void ExpectLinesAndRowsAgree(const ScreenView& view, int rows) {
  std::vector<int> shown = Shown(view);
  for (int row = 0; row < rows; ++row) {
    const int line = view.LineOfRow(row);
    if (line < 0) {
      EXPECT_EQ(std::count(shown.begin(), shown.end(), row), 0) << row;
    } else {
      EXPECT_EQ(view.RowOnLine(line), row) << row;
    }
  }
}

TEST(ScreenView, WhereEachRowGoes) {
  struct Case {
    const char* name;
    int lines, rows, window_bottom, cursor_row;
    std::vector<int> shown;
  };
  const Case cases[] = {
      {"80x25: as it is", 25, 25, 24, 23, Range(0, 24)},
      {"taller: as it is", 30, 25, 24, 0, Range(0, 24)},
      {"50 rows on 50 lines", 50, 50, 49, 10, Range(0, 49)},
      {"80x24, cursor at the top", 24, 25, 24, 0, Join(Range(0, 22), {24})},
      {"80x24, cursor on the window's last row", 24, 25, 24, 23, Join(Range(1, 23), {24})},
      {"80x24, no status row", 24, 25, 25, 24, Range(1, 24)},
      {"two rows below the window", 24, 25, 23, 22, Join(Range(1, 22), {23, 24})},
      {"ten lines", 10, 25, 24, 11, Join(Range(3, 11), {24})},
      {"two lines", 2, 25, 24, 5, {5, 24}},
      {"one line: the cursor's row", 1, 25, 24, 5, {5}},
      {"more rows below the window than lines", 4, 25, 10, 3, {3, 22, 23, 24}},
      {"no lines", 0, 25, 24, 5, {}},
  };
  for (const Case& c : cases) {
    ScreenView view;
    view.Follow(c.lines, c.rows, c.window_bottom, c.cursor_row);
    EXPECT_EQ(Shown(view), c.shown) << c.name;
    EXPECT_LE(view.Lines(), c.lines) << c.name;
    ExpectLinesAndRowsAgree(view, c.rows);
  }
}

// The window's view moves only when the cursor would leave it, and not for
// a cursor below the window (the status bar being drawn).
TEST(ScreenView, TheViewMovesOnlyToHoldTheCursor) {
  ScreenView view;
  const auto follow = [&](int cursor_row) {
    view.Follow(24, 25, 24, cursor_row);
    return view.RowOnLine(0);
  };
  EXPECT_EQ(follow(0), 0);
  EXPECT_EQ(follow(22), 0);
  EXPECT_EQ(follow(23), 1);  // scrolled by one
  EXPECT_EQ(follow(12), 1);  // still in view: stays
  EXPECT_EQ(follow(24), 1);  // the status row: stays
  EXPECT_EQ(follow(0), 0);   // the window cleared
  EXPECT_EQ(view.LineOfRow(23), -1);
  EXPECT_EQ(view.LineOfRow(24), 23);  // the status row on the last line
  view.Follow(30, 25, 24, 23);        // the terminal grew: all rows again
  EXPECT_EQ(Shown(view), Range(0, 24));
  EXPECT_EQ(follow(0), 0);
}

}  // namespace
}  // namespace pc
