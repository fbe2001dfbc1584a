/*
 * Drives a text console over a video memory of its own and checks the result in two places: the
 * cell bytes and the reported cursor. The fixture fills the memory with a marker character and
 * colour, routes the bell's wait to a recorder and hands out a fresh console for each test. The
 * bell handler and its counter live outside the fixture, so a test that uses them has to set and
 * reset them itself.
 */
#include "door/platform/text_console.h"

#include <gtest/gtest.h>

#include <string>

#include "door/platform/interrupts.h"
#include "door/platform/testing/fakes.h"

namespace pc {
namespace {

class TextConsoleTest : public ::testing::Test {
 protected:
  // Every cell starts as '.' on attribute 0x5A so that any cell a test did
  // not expect to change shows up.
  TextConsoleTest() : console(video, tone_wait) {
    waits.Take(kSystemInterrupt);  // the bell's wait
    for (std::size_t i = 0; i < kVideoBytes; i += 2) {
      video.bytes[i] = '.';
      video.bytes[i + 1] = 0x5a;
    }
  }

  // Reads the characters of a row of the screen, counted from 1 whatever the window is, and leaves
  // the attributes out. The text is always 80 long, so comparisons have to spell out trailing
  // cells too.
  std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column) text += char(video.Char(column, row));
    return text;
  }

  // Both values are relative to the window: with a window from row 3, row 1 here is screen row 3.
  void ExpectCursor(int column, int row) {
    EXPECT_EQ(console.CursorColumn(), column);
    EXPECT_EQ(console.CursorRow(), row);
  }

  CallRecorder waits;
  VideoMemory video;
  BiosWait tone_wait;
  // Declared last because members are built in declaration order, and the console's constructor
  // takes the video memory and the wait above.
  TextConsole console;
};

TEST_F(TextConsoleTest, WindowPutsCursorInItsCornerAndIgnoresBadBounds) {
  // Moves off the corner first, so that the check for 1,1 proves SetWindow moved the cursor.
  console.MoveCursor(10, 10);
  console.SetWindow(3, 24);
  ExpectCursor(1, 1);
  // The screen cursor counts from 0 and ignores the window: the corner of a window from row 3 is
  // screen row 2, column 0.
  EXPECT_EQ(console.ScreenCursorRow(), 2);
  EXPECT_EQ(console.ScreenCursorColumn(), 0);

  console.MoveCursor(5, 5);
  // In turn: a top above row 1, a bottom above the top, and a bottom past the 50 rows of video
  // memory.
  for (auto [top, bottom] : {std::pair{0, 10}, {10, 9}, {1, 51}}) {
    console.SetWindow(top, bottom);
    EXPECT_EQ(console.WindowTop(), 3);
    EXPECT_EQ(console.WindowBottom(), 24);
    ExpectCursor(5, 5);
  }
}

TEST_F(TextConsoleTest, MoveOutsideTheWindowIsIgnored) {
  console.SetWindow(1, 24);
  console.MoveCursor(7, 9);
  ExpectCursor(7, 9);
  // Row 25 exists on the screen but lies outside the 24-row window, so it is refused like the rest
  // and not clamped to the edge.
  for (auto [column, row] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 25}, {-3, -3}}) {
    console.MoveCursor(column, row);
    ExpectCursor(7, 9);
  }
  console.MoveCursor(80, 24);
  ExpectCursor(80, 24);
}

TEST_F(TextConsoleTest, ColoursMapToTheAttributeByte) {
  struct Case {
    int text;
    int background;
    uint8_t attribute;
  };
  // Text colours from 16 set the top bit and backgrounds keep three bits: 31 on 4 is 0x80 + 0x40 +
  // 0x0f = 0xcf, and 3 on 15 drops to background 7, 0x73.
  for (const Case& c :
       {Case{7, 0, 0x07}, Case{14, 1, 0x1e}, Case{15, 7, 0x7f}, Case{16, 0, 0x80},
        Case{17, 0, 0x81}, Case{31, 4, 0xcf}, Case{24, 9, 0x98}, Case{3, 15, 0x73}}) {
    console.SetTextColour(c.text);
    console.SetBackground(c.background);
    EXPECT_EQ(console.Attribute(), c.attribute) << c.text << "/" << c.background;
    // Clears the attribute the separate setters left, which would otherwise let the combined call
    // pass without doing anything.
    console.SetColours(0, 0);
    console.SetColours(c.text, c.background);
    EXPECT_EQ(console.Attribute(), c.attribute) << "at once: " << c.text << "/" << c.background;
  }
}

TEST_F(TextConsoleTest, DrawWrapsAfterColumnEightyAndScrollsOnlyTheWindow) {
  console.SetWindow(2, 4);
  console.SetTextColour(14);
  console.SetBackground(1);
  console.Write("top");
  console.CarriageReturn();
  console.LineFeed();
  console.LineFeed();
  console.MoveCursor(79, 3);
  console.Write("ab");  // 'b' fills column 80 of the bottom row: the window scrolls
  ExpectCursor(1, 3);
  console.Write("c");

  EXPECT_EQ(Row(1), std::string(80, '.'));  // above the window
  EXPECT_EQ(Row(5), std::string(80, '.'));  // below it
  EXPECT_EQ(Row(2), std::string(80, '.'));  // the old row 3 of the screen
  EXPECT_EQ(Row(3), std::string(78, '.') + "ab");
  EXPECT_EQ(Row(4), "c" + std::string(79, ' '));
  EXPECT_EQ(video.Attr(80, 3), 0x1e);
  EXPECT_EQ(video.Attr(2, 4), 0x1e);  // the new line is blank in the current colours
  ExpectCursor(2, 3);
}

TEST_F(TextConsoleTest, LineFeedKeepsTheColumnAndScrollsAtTheBottom) {
  console.SetWindow(1, 2);
  console.Write("x");
  // The line feed leaves column 2 as it is, so 'y' lands under the cell right of 'x'. The second
  // one, on the bottom row, scrolls 'x' out and 'y' up to row 1.
  console.LineFeed();
  ExpectCursor(2, 2);
  console.Write("y");
  console.LineFeed();
  ExpectCursor(3, 2);
  EXPECT_EQ(Row(1).substr(0, 3), ".y.");
  EXPECT_EQ(Row(2), std::string(80, ' '));
  EXPECT_EQ(Row(3), std::string(80, '.'));
}

TEST_F(TextConsoleTest, BackspaceMovesLeftAndErasesNothing) {
  console.SetWindow(1, 24);
  console.Write("ab\b");
  ExpectCursor(2, 1);
  EXPECT_EQ(Row(1).substr(0, 3), "ab.");
  // Three backspaces from column 2 stop at column 1; they do not climb to the row above, as the
  // move to row 5 checks again.
  console.Write("\b\b\b");
  ExpectCursor(1, 1);
  console.MoveCursor(1, 5);
  console.Backspace();
  ExpectCursor(1, 5);
}

TEST_F(TextConsoleTest, ClearsUseTheCurrentColoursInsideTheWindow) {
  console.SetWindow(2, 3);
  console.SetBackground(2);
  console.SetTextColour(7);
  console.MoveCursor(78, 2);
  // Clears from the cursor's own cell to column 80, here three cells, and leaves the cursor where
  // it was.
  console.ClearToEndOfLine();
  EXPECT_EQ(Row(3), std::string(77, '.') + "   ");
  EXPECT_EQ(video.Attr(78, 3), 0x27);
  EXPECT_EQ(video.Attr(77, 3), 0x5a);
  ExpectCursor(78, 2);

  console.ClearWindow();
  ExpectCursor(1, 1);
  EXPECT_EQ(Row(1), std::string(80, '.'));
  EXPECT_EQ(Row(2), std::string(80, ' '));
  EXPECT_EQ(Row(3), std::string(80, ' '));
  EXPECT_EQ(Row(4), std::string(80, '.'));
  EXPECT_EQ(video.Attr(40, 2), 0x27);
}

int bells = 0;
void CountBell() {
  ++bells;
}

TEST_F(TextConsoleTest, WriteActsOnControlBytesAndDrawsTheRest) {
  console.SetWindow(1, 24);
  bells = 0;
  SetBellHandler(CountBell);
  using namespace std::string_literals;
  // 'c' overwrites 'a' after the carriage return, and the line feed keeps column 2, where ESC, NUL
  // and 'e' are drawn as three cells. The s suffix keeps the text from ending at the NUL.
  console.Write("ab\rc\a\n\x1b\0e"s);
  SetBellHandler(nullptr);
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(waits.Calls().size(), 1u);
  EXPECT_EQ(Row(1).substr(0, 3), "cb.");
  EXPECT_EQ(Row(2).substr(0, 5), ".\x1b\0e."s);
  ExpectCursor(5, 2);
}

TEST_F(TextConsoleTest, BellWaitsTheToneThroughTheBios) {
  console.Write("\a");
  ASSERT_EQ(waits.Calls().size(), 1u);
  const Registers& in = waits.Calls()[0].in;
  EXPECT_EQ(in.ah(), 0x86);
  // The wait is in microseconds, high word in CX: 800,000 is 0xC3500, so CX holds 0x000C and DX
  // 0x3500.
  EXPECT_EQ((uint32_t(in.cx) << 16) | in.dx, 800'000u);
  EXPECT_EQ(Row(1), std::string(80, '.'));
}

// The console waits out the tone with the wait it was given, and raises no
// interrupt of its own.
TEST_F(TextConsoleTest, BellWaitsWithTheInjectedWait) {
  RecordingSleeper sleeper;
  TextConsole own(video, sleeper);
  own.Write("\a\a");
  EXPECT_EQ(sleeper.sleeps, (std::vector<uint32_t>{800'000, 800'000}));
  EXPECT_TRUE(waits.Calls().empty());
  EXPECT_EQ(Row(1), std::string(80, '.'));
}

TEST_F(TextConsoleTest, ScreenCursorOutsideTheWindowDrawsInsideIt) {
  console.SetWindow(1, 24);
  console.SetScreenCursor(10, 24);  // row 25, the status row, 0-based
  ExpectCursor(11, 24);
  console.Write("z");
  EXPECT_EQ(video.Char(11, 24), 'z');
  EXPECT_EQ(Row(25), std::string(80, '.'));
  // Positions off the screen are clamped to its edges, unlike MoveCursor, which ignores them.
  console.SetScreenCursor(500, -7);
  EXPECT_EQ(console.ScreenCursorColumn(), 79);
  EXPECT_EQ(console.ScreenCursorRow(), 0);
}

}  // namespace
}  // namespace pc
