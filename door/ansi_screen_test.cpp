/*
 * Feeds strings of text and escape sequences to AnsiWriteLocal and compares what comes of them
 * with the console's cursor and window and with the raw cells of video memory. The fixture refills
 * video memory and restarts the interpreter before each test, and the tests that run several
 * inputs do so again for each one, because pending sequences, colours and the saved cursor outlive
 * a single write. The golden table covers single inputs; the tests after it cover the partial
 * clears, scrolling, sequences split over several writes, a 50-row screen, the bell and what
 * AnsiInit resets.
 */
#include "door/ansi_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/platform/interrupts.h"
#include "door/platform/testing/fakes.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"

namespace door {
namespace {

using namespace std::string_literals;

constexpr uint8_t kUntouched = '.';
// No expected cell uses 0x5A for drawn or cleared text, so this attribute gives away a cell that
// was left alone even where the glyph alone would not.
constexpr uint8_t kUntouchedAttr = 0x5a;

// A 25-row screen: window 1-24, the status row 25 below it. Every cell starts
// as '.' on 0x5A so that a cell the interpreter should not reach shows.
class AnsiScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Recording starts before any text is written, so BellSoundsThroughThePlatform can count on
    // seeing the call its bell makes.
    waits.Take(pc::kSystemInterrupt);  // the bell's wait
    Reset(25);
  }

  void Reset(int rows) {
    // A cell is two bytes, glyph then attribute. All of video memory is filled, not just the given
    // rows, so the tests that widen the window to 50 rows find their marks there too.
    for (std::size_t i = 0; i < pc::kVideoBytes; i += 2) {
      pc::Video().bytes[i] = kUntouched;
      pc::Video().bytes[i + 1] = kUntouchedAttr;
    }
    // The last row is left out of the window and serves as the status row: 25 rows give the window
    // 1-24, 50 rows give 1-49. Colour 7 on 0 is the 0x07 that the tables expect of plain text.
    pc::Console().SetWindow(1, rows - 1);
    pc::Console().SetTextColour(7);
    pc::Console().SetBackground(0);
    AnsiInit();
  }

  // Columns count from 1 and both ends are included, so Row(23, 1, 6) yields six characters.
  static std::string Row(int row, int from = 1, int to = pc::kScreenColumns) {
    std::string text;
    for (int column = from; column <= to; ++column) text += char(pc::Video().Char(column, row));
    return text;
  }

  pc::CallRecorder waits;

  // ASSERT leaves only this helper, so the first wrong cell is reported once instead of up to 80
  // times, and the calling test goes on.
  static void ExpectRowUntouched(int row) {
    for (int column = 1; column <= pc::kScreenColumns; ++column) {
      ASSERT_EQ(pc::Video().Char(column, row), kUntouched) << "row " << row << " col " << column;
      ASSERT_EQ(pc::Video().Attr(column, row), kUntouchedAttr) << "row " << row;
    }
  }
};

struct Cell {
  int column;
  int row;
  uint8_t glyph;
  // An int rather than a byte, so that -1 lies outside the attributes 0 to 255.
  int attr;  // -1: not checked
};

// The cells are samples, not the whole screen; an empty list checks the cursor and the status row
// only.
struct Case {
  const char* name;
  std::string input;
  int column;  // cursor afterwards
  int row;
  std::vector<Cell> cells;
};

// The cursor is read through the console, the cells straight from video
// memory; the status row must never change.
TEST_F(AnsiScreenTest, GoldenTable) {
  // Attributes hold the background in the high digit: bold 33 on 44 is 6 + 8 on 1, 0x1E. In
  // "\x1b[100C" the six characters are drawn in columns 1-6, then the cursor moves one further,
  // from 7 to 8, so column 7 stays untouched. Of the parameter characters, 22 may wait on 25 rows;
  // the 23rd shows ESC, [ and all 23, 25 cells, which leaves the cursor at 26. Tab stops are the
  // multiples of 8 up to 72; from there on a tab starts the next line.
  const std::vector<Case> cases = {
      {"plain text", "ab", 3, 1, {{1, 1, 'a', 0x07}, {2, 1, 'b', 0x07}, {3, 1, '.', 0x5a}}},
      {"NUL and lone glyphs drawn", "\0\x7f\xdb"s, 4, 1, {{1, 1, 0, 0x07}, {3, 1, 0xdb, 0x07}}},
      {"clear screen", "ab\x1b[2J", 1, 1, {{1, 1, ' ', 0x07}, {80, 24, ' ', 0x07}}},
      {"J without parameter does nothing", "x\x1b[J", 2, 1, {{1, 1, 'x', 0x07}, {1, 2, '.', -1}}},
      {"J with 3 does nothing", "x\x1b[3J", 2, 1, {{1, 2, '.', -1}}},
      {"H alone goes home", "\x1b[5;9H\x1b[H", 1, 1, {}},
      {"H with ; goes home", "\x1b[5;9H\x1b[;H", 1, 1, {}},
      {"H with a row only", "\x1b[5H", 1, 5, {}},
      {"H with 0;0", "\x1b[5;9H\x1b[0;0H", 1, 1, {}},
      {"f like H", "\x1b[3;7f", 7, 3, {}},
      {"H to the last cell", "\x1b[24;80H", 80, 24, {}},
      {"H past column 80 ignored", "\x1b[2;2H\x1b[10;85H", 2, 2, {}},
      {"H onto the status row ignored", "\x1b[2;2H\x1b[25;1H", 2, 2, {}},
      {"H below the screen ignored", "\x1b[2;2H\x1b[30;1H", 2, 2, {}},
      {"A at row 1 stays", "\x1b[A", 1, 1, {}},
      {"A two rows", "\x1b[5;5H\x1b[2A", 5, 3, {}},
      {"A clamps at row 1", "\x1b[5;5H\x1b[9A", 5, 1, {}},
      {"A with 0 does not move", "\x1b[5;5H\x1b[0A", 5, 5, {}},
      {"B clamps at the last window row", "\x1b[5;5H\x1b[40B", 5, 24, {}},
      {"C clamps at column 80", "\x1b[1;79H\x1b[3C", 80, 1, {}},
      {"D clamps at column 1", "\x1b[1;5H\x1b[9D", 1, 1, {}},
      {"D without parameter is 1", "\x1b[1;5H\x1b[D", 4, 1, {}},
      {"three-digit parameter shown, then a move of one",
       "\x1b[100C",
       8,
       1,
       {{1, 1, 27, 0x07}, {2, 1, '[', -1}, {3, 1, '1', -1}, {6, 1, 'C', -1}, {7, 1, '.', 0x5a}}},
      {"bold stays on", "\x1b[1;31mA\x1b[32mB", 3, 1, {{1, 1, 'A', 0x0c}, {2, 1, 'B', 0x0a}}},
      {"blink adds 16", "\x1b[5;34mA", 2, 1, {{1, 1, 'A', 0x81}}},
      {"reverse twice swaps back",
       "\x1b[7mA\x1b[7mB",
       3,
       1,
       {{1, 1, 'A', 0x70}, {2, 1, 'B', 0x07}}},
      {"bold, blink and reverse together", "\x1b[1;5;7;31;42mA", 2, 1, {{1, 1, 'A', 0x42}}},
      {"m without parameters resets",
       "\x1b[1;33;44mA\x1b[mB",
       3,
       1,
       {{1, 1, 'A', 0x1e}, {2, 1, 'B', 0x07}}},
      {"0 resets", "\x1b[1;33;44mA\x1b[0mB", 3, 1, {{1, 1, 'A', 0x1e}, {2, 1, 'B', 0x07}}},
      {"unknown colour numbers change nothing", "\x1b[38;39;99mA", 2, 1, {{1, 1, 'A', 0x07}}},
      {"save and restore once", "\x1b[3;4H\x1b[s\x1b[10;10H\x1b[u\x1b[10;10H\x1b[u", 10, 10, {}},
      {"restore without save does nothing", "\x1b[3;4H\x1b[u", 4, 3, {}},
      {"ESC then x shown", "\x1bx", 3, 1, {{1, 1, 27, 0x07}, {2, 1, 'x', 0x07}}},
      {"ESC inside a sequence",
       "\x1b\x1b[2J",
       6,
       1,
       {{1, 1, 27, -1}, {2, 1, 27, -1}, {3, 1, '[', -1}, {4, 1, '2', -1}, {5, 1, 'J', -1}}},
      {"ESC after parameters", "\x1b[3\x1b", 5, 1, {{3, 1, '3', -1}, {4, 1, 27, -1}}},
      {"second [ shows the sequence", "\x1b[[", 4, 1, {{1, 1, 27, -1}, {3, 1, '[', -1}}},
      {"h ends a sequence as text",
       "\x1b[?25h",
       7,
       1,
       {{1, 1, 27, -1}, {2, 1, '[', -1}, {3, 1, '?', -1}, {6, 1, 'h', -1}}},
      {"control byte ends a sequence and acts", "\x1b[2\r", 1, 1, {{3, 1, '2', -1}}},
      {"22 parameter characters still pending",
       "\x1b[" + std::string(22, ';'),
       1,
       1,
       {{1, 1, '.', 0x5a}}},
      {"23 parameter characters shown",
       "\x1b[" + std::string(23, ';'),
       26,
       1,
       {{1, 1, 27, -1}, {25, 1, ';', -1}}},
      {"tab from column 1", "\t", 8, 1, {{1, 1, '.', 0x5a}}},
      {"tab from column 8", "\x1b[1;8H\t", 16, 1, {}},
      {"tab from column 71", "\x1b[1;71H\t", 72, 1, {}},
      {"tab from column 72 starts a line", "\x1b[1;72H\t", 1, 2, {}},
      {"tab from column 80 starts a line", "\x1b[3;80H\t", 1, 4, {}},
      {"backspace blanks", "ab\b", 2, 1, {{1, 1, 'a', -1}, {2, 1, ' ', 0x07}}},
      {"backspace at column 1 goes up", "\x1b[3;1H\b", 80, 2, {{80, 2, ' ', 0x07}}},
      {"backspace at home does nothing", "\b", 1, 1, {{1, 1, '.', 0x5a}}},
      {"LF keeps the column", "ab\n", 3, 2, {}},
      {"CR", "ab\r", 1, 1, {}},
      {"vertical tab goes home", "\x1b[5;5H\x0b", 1, 1, {}},
      {"form feed clears", "ab\x0c", 1, 1, {{1, 1, ' ', 0x07}, {80, 24, ' ', 0x07}}},
      {"clear in black although the background is blue",
       "\x1b[44mA\x1b[2J",
       1,
       1,
       {{1, 1, ' ', 0x07}, {40, 12, ' ', 0x07}}},
      {"K clears to column 80 in black",
       "\x1b[44mA\x1b[5;78H\x1b[K",
       78,
       5,
       {{77, 5, '.', 0x5a}, {78, 5, ' ', 0x07}, {80, 5, ' ', 0x07}}},
      {"2K acts like K", "\x1b[5;79H\x1b[2K", 79, 5, {{78, 5, '.', -1}, {79, 5, ' ', 0x07}}},
      {"bell draws nothing", "\a", 1, 1, {{1, 1, '.', 0x5a}}},
      {"wrap after column 80", "\x1b[1;80Hxy", 2, 2, {{80, 1, 'x', -1}, {1, 2, 'y', -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for each case: some end with a sequence pending, bold on or a colour set, which would
    // change how the next input is read or drawn.
    Reset(25);
    AnsiWriteLocal(c.input);
    EXPECT_EQ(pc::Console().CursorColumn(), c.column);
    EXPECT_EQ(pc::Console().CursorRow(), c.row);
    for (const Cell& cell : c.cells) {
      EXPECT_EQ(pc::Video().Char(cell.column, cell.row), cell.glyph)
          << "cell " << cell.column << "," << cell.row;
      if (cell.attr >= 0) {
        EXPECT_EQ(pc::Video().Attr(cell.column, cell.row), cell.attr)
            << "attr " << cell.column << "," << cell.row;
      }
    }
    ExpectRowUntouched(25);
  }
}

TEST_F(AnsiScreenTest, PartialClearsTakeTheCursorRowWhole) {
  // J 0 clears from the cursor's row to the bottom, J 1 from the top to it.
  for (auto [input, first, last] :
       {std::tuple{"\x1b[3;5H\x1b[0J", 3, 24}, std::tuple{"\x1b[3;5H\x1b[1J", 1, 3}}) {
    // Row 3, column 5 is the start in both runs. Columns 1-4 of row 3 must go blank as well, which
    // a clear from the cursor's own column would miss.
    SCOPED_TRACE(input);
    Reset(25);
    AnsiWriteLocal(input);
    EXPECT_EQ(pc::Console().CursorColumn(), 5);
    EXPECT_EQ(pc::Console().CursorRow(), 3);
    for (int row = 1; row <= 24; ++row) {
      const bool cleared = row >= first && row <= last;
      EXPECT_EQ(Row(row), std::string(80, cleared ? ' ' : '.')) << "row " << row;
    }
    // The bounds are compared because a partial clear that narrows the window for its work has to
    // put them back.
    EXPECT_EQ(pc::Console().WindowTop(), 1);
    EXPECT_EQ(pc::Console().WindowBottom(), 24);
    ExpectRowUntouched(25);
  }
}

// A window of all 50 rows of the screen, no status row below it: the
// partial clears take the rows that exist and leave the window as it was.
TEST_F(AnsiScreenTest, PartialClearsOnAWindowOfTheWholeScreen) {
  for (auto [input, first, last] :
       {std::tuple{"\x1b[3;5H\x1b[1J", 1, 3}, std::tuple{"\x1b[3;5H\x1b[0J", 3, 50}}) {
    SCOPED_TRACE(input);
    Reset(25);
    // Set after Reset, so AnsiInit ran with the window 1-24. The clears must go by the window as
    // it is when they run: J 0 from row 3 has to reach row 50.
    pc::Console().SetWindow(1, 50);
    AnsiWriteLocal(input);
    for (int row = 1; row <= 50; ++row) {
      const bool cleared = row >= first && row <= last;
      EXPECT_EQ(Row(row), std::string(80, cleared ? ' ' : '.')) << "row " << row;
    }
    EXPECT_EQ(pc::Console().WindowTop(), 1);
    EXPECT_EQ(pc::Console().WindowBottom(), 50);
    EXPECT_EQ(pc::Console().CursorColumn(), 5);
    EXPECT_EQ(pc::Console().CursorRow(), 3);
  }
}

// The line feed on row 24 moves "bottom" up to row 23 and pushes "top" out of the window. The new
// row 24 is blank in 0x07 and the cursor stays on it.
TEST_F(AnsiScreenTest, LineFeedOnTheLastRowScrollsTheWindowOnly) {
  AnsiWriteLocal("top\x1b[24;1Hbottom\n");
  EXPECT_EQ(Row(23, 1, 6), "bottom");
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(pc::Video().Attr(1, 24), 0x07);
  EXPECT_EQ(pc::Console().CursorRow(), 24);
  ExpectRowUntouched(25);
}

// The digits 1 and 0 arrive in different writes and must join to row 10. Until the H comes nothing
// is drawn and the cursor stays put; row 1 shows that no part leaked out as text.
TEST_F(AnsiScreenTest, SequenceSplitAcrossTextsCompletes) {
  AnsiWriteLocal("\x1b[1");
  AnsiWriteLocal("0;5");
  EXPECT_EQ(pc::Console().CursorColumn(), 1);
  AnsiWriteLocal("H");
  EXPECT_EQ(pc::Console().CursorColumn(), 5);
  EXPECT_EQ(pc::Console().CursorRow(), 10);
  EXPECT_EQ(Row(1), std::string(80, '.'));
}

TEST_F(AnsiScreenTest, RowCountSetsTheTextAreaAndTheParameterLimit) {
  Reset(50);
  AnsiWriteLocal("\x1b[30;2H");
  EXPECT_EQ(pc::Console().CursorRow(), 30);
  // From row 30 the move is cut off at 49, the last window row, not at the status row 50.
  AnsiWriteLocal("\x1b[99B");
  EXPECT_EQ(pc::Console().CursorRow(), 49);
  AnsiWriteLocal("\x1b[2J");
  EXPECT_EQ(Row(49), std::string(80, ' '));
  ExpectRowUntouched(50);

  // 47 parameter characters stay pending on a 50-row screen, 48 are shown.
  Reset(50);
  AnsiWriteLocal("\x1b[" + std::string(47, ';'));
  EXPECT_EQ(pc::Console().CursorColumn(), 1);
  // The 48th character goes past the limit: ESC, [ and 48 semicolons fill columns 1-50, so the
  // cursor stands at 51. Both limits, 22 and 47, are the row count less 3.
  AnsiWriteLocal(";");
  EXPECT_EQ(pc::Console().CursorColumn(), 51);
}

// At namespace scope because CountBell takes no argument that could carry a counter; the test sets
// it to zero before use.
int bells = 0;
void CountBell() {
  ++bells;
}

TEST_F(AnsiScreenTest, BellSoundsThroughThePlatform) {
  bells = 0;
  pc::SetBellHandler(CountBell);
  AnsiWriteLocal("a\ab");
  // Taken out before the checks, so that a failing ASSERT cannot leave the handler in place for
  // later tests.
  pc::SetBellHandler(nullptr);
  EXPECT_EQ(bells, 1);
  // Asserted, since the next line reads the first element. One bell makes one wait.
  ASSERT_EQ(waits.Calls().size(), 1u);
  EXPECT_EQ(waits.Calls()[0].in.ah(), 0x86);
  // The b directly follows the a, so the bell took up no column.
  EXPECT_EQ(Row(1, 1, 3), "ab.");
}

TEST_F(AnsiScreenTest, InitResetsTheInterpreter) {
  // Leaves bold, reverse, blink, a background, a saved position and an unfinished sequence behind,
  // so that the checks below do not pass merely because the values were never changed.
  AnsiWriteLocal("\x1b[1;7;5;44m\x1b[s\x1b[12");
  AnsiInit();
  const AnsiInterpreter& s = Interpreter();
  EXPECT_TRUE(s.PendingSequence.Empty());
  // Rows and columns count from 1, so -1 cannot be a saved position.
  EXPECT_EQ(s.SavedRow, -1);
  EXPECT_EQ(s.SavedColumn, -1);
  EXPECT_EQ(s.Foreground, 7);
  EXPECT_EQ(s.Background, 0);
  EXPECT_FALSE(s.AttrPending || s.Bold || s.Blink || s.Reverse);
}

}  // namespace
}  // namespace door
