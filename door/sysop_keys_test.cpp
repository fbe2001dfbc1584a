/*
 * Checks the sysop's keys, the DOS shell and the snapshots that bring the screen back after a chat
 * or a shell. The tests queue key bytes in a simulated PC, call ReadLocalKeyOrRunCommand, and then
 * look at the returned key, the door state, the local video memory and the bytes sent to the
 * caller. The snapshot tests come first because chat and shell depend on them: they fix the exact
 * sequences a repaint sends. Paths that end the door run as exit tests, in a process of their own,
 * so the remaining tests go on.
 */
#include "door/sysop_keys.h"

#include <gtest/gtest.h>

#include "door/door.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/separator.h"
#include "door/snapshot.h"
#include "door/startup.h"
#include "door/status_bar.h"
#include "door/test_pc.h"
#include "door/watch.h"

namespace door {
namespace {

using testing::TestPc;

// Cells are pairs of character and attribute. Blanks in light grey on black are what a repaint may
// leave out at a line's end, so a test sees only what it puts in.
ScreenSnapshot Blank() {
  ScreenSnapshot snapshot;
  for (std::size_t i = 0; i < sizeof snapshot.cells; i += 2) {
    snapshot.cells[i] = ' ';
    snapshot.cells[i + 1] = 0x07;
  }
  return snapshot;
}

// The offset points at the character byte of a cell counted from column 1 and row 1; the attribute
// is the byte after it.
void Put(ScreenSnapshot& snapshot, int column, int row, char c, uint8_t attr) {
  const std::size_t offset = pc::VideoMemory::Offset(column, row);
  snapshot.cells[offset] = uint8_t(c);
  snapshot.cells[offset + 1] = attr;
}

// What the repaint sends after its clear and its first position: the
// caller's picture of the snapshot.
std::string Painted(const std::string& sent) {
  const std::string start = "\x1b[1;1H\x1b[0;37m";
  const std::size_t at = sent.find(start);
  // Without the expected start the whole output comes back, so a failing comparison shows
  // everything that was sent.
  return at == std::string::npos ? sent : sent.substr(at + start.size());
}

// The line feed comes before the carriage return, in the order the repaint sends them.
std::string LineEnds(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\n\r";
  return text;
}

TEST(RepaintScreen, ColourRules) {
  struct Case {
    const char* name;
    uint8_t first, second;  // attributes of "a" at column 1 and "b" at column 2
    std::string expected;   // what goes out between the two characters and before
  };
  // An attribute holds the foreground in the low four bits, the background in the next three and
  // blink in the top bit. So 0x1e is yellow on blue, and 0x92 is green on blue with blink, which
  // goes out as three sequences. The first character is compared with light grey on black, the
  // colour set just before the picture.
  const Case cases[] = {
      {"both on black: foreground only", 0x0e, 0x02, "\x1b[1;33ma\x1b[0;32mb"},
      {"same foreground: background only", 0x1e, 0x4e, "\x1b[1;33;44ma\x1b[41mb"},
      {"new pair below blink: the pair", 0x1e, 0x23, "\x1b[1;33;44ma\x1b[0;36;42mb"},
      {"blinking background: foreground, then blink and background", 0x1e, 0x92,
       "\x1b[1;33;44ma\x1b[0;32m\x1b[5m\x1b[44mb"},
      {"black after a background: the pair", 0x1e, 0x07, "\x1b[1;33;44ma\x1b[0;37;40mb"},
      {"same attribute twice: nothing between", 0x0e, 0x0e, "\x1b[1;33mab"},
      {"light grey on black first: nothing before", 0x07, 0x07, "ab"},
  };
  for (const Case& c : cases) {
    TestPc pc;
    ScreenSnapshot snapshot = Blank();
    Put(snapshot, 1, 1, 'a', c.first);
    Put(snapshot, 2, 1, 'b', c.second);
    snapshot.cursor_column = 1;
    snapshot.cursor_row = 1;
    RepaintScreen(snapshot);
    const std::string painted = Painted(pc.sent);
    EXPECT_EQ(painted.substr(0, c.expected.size()), c.expected) << c.name;
    // The rest of the row is blank on black, so the line end has to follow the second character at
    // once.
    EXPECT_EQ(painted.substr(c.expected.size(), 2), "\n\r") << c.name;
  }
}

TEST(RepaintScreen, TrailingBlanksOnABackgroundAreSentOnBlackNot) {
  TestPc pc;
  ScreenSnapshot snapshot = Blank();
  Put(snapshot, 1, 5, 'x', 0x07);
  // Blanks on blue are visible, so they have to be sent; column 80 is filled too but stays out of
  // the expected 78.
  for (int column = 2; column <= 80; ++column) Put(snapshot, column, 5, ' ', 0x17);
  Put(snapshot, 1, 6, 'y', 0x07);  // then blanks on black to the end
  snapshot.cursor_column = 9;
  snapshot.cursor_row = 4;
  snapshot.colour = 0x1f;
  RepaintScreen(snapshot);
  // The window's 24 rows need 23 line ends: 4 before the x, 1 after its row and 18 after the y.
  // The foreground never changes in between, so only the background is switched, to 44 and back to
  // 40. The cursor and the saved colour come last.
  EXPECT_EQ(Painted(pc.sent), LineEnds(4) + "x\x1b[44m" + std::string(78, ' ') + "\n\r" +
                                  "\x1b[40my" + LineEnds(18) + "\x1b[4;9H\x1b[1;37;44m");
}

TEST(RepaintScreen, FullLineStopsAtColumn79AndCursorAndBlinkingColourComeBack) {
  TestPc pc;
  ScreenSnapshot snapshot = Blank();
  for (int column = 1; column <= 80; ++column)
    Put(snapshot, column, 24, char('0' + column % 10), 0x07);
  snapshot.cursor_column = 80;
  snapshot.cursor_row = 24;
  // The top bit of 0xce is blink, 4 is the red background and 14 the yellow foreground; with blink
  // they are sent as three separate sequences.
  snapshot.colour = 0xce;  // yellow on blinking red
  RepaintScreen(snapshot);
  std::string row;
  for (int column = 1; column <= 79; ++column) row += char('0' + column % 10);
  // No line end after the last line of the window.
  EXPECT_EQ(Painted(pc.sent), LineEnds(23) + row + "\x1b[24;80H\x1b[1;33m\x1b[5m\x1b[41m");
  // The digits are still on row 24, so painting the last line did not scroll the window.
  EXPECT_EQ(TestPc::Row(24, 1, 79), row);
  EXPECT_EQ(pc::Video().Char(80, 24), ' ') << "column 80 is never repainted";
}

TEST(SaveScreen, CopiesTheWindowCursorAndColourButNotTheStatusRow) {
  TestPc pc;
  DrawStatusBar();
  SendGotoXY(3, 2);
  SendAttr(10, 4);
  SendString("hi");
  // The window's last cell, to show that the copy reaches its very end.
  pc::Video().Char(80, 24) = 'z';
  ScreenSnapshot snapshot = Blank();
  // The bar on the screen has its marker in this cell, so the q survives only if SaveScreen leaves
  // row 25 alone.
  Put(snapshot, 1, 25, 'q', 0x07);
  SaveScreen(snapshot);
  EXPECT_EQ(snapshot.cursor_column, 5);
  EXPECT_EQ(snapshot.cursor_row, 2);
  // Foreground 10 and background 4 combine to 4 * 16 + 10 = 0x4a.
  EXPECT_EQ(snapshot.colour, 0x4a);
  EXPECT_EQ(snapshot.cells[pc::VideoMemory::Offset(3, 2)], 'h');
  EXPECT_EQ(snapshot.cells[pc::VideoMemory::Offset(3, 2) + 1], 0x4a);
  EXPECT_EQ(snapshot.cells[pc::VideoMemory::Offset(80, 24)], 'z');
  EXPECT_EQ(snapshot.cells[pc::VideoMemory::Offset(1, 25)], 'q') << "the status row is not taken";
  // Saving must not move the cursor: "hi" was written from column 3 and left it on column 5.
  EXPECT_EQ(LocalCursorColumn(), 5);
  EXPECT_EQ(LocalCursorRow(), 2);
}

TEST(SaveAndRepaint, TheScreenComesBackOnBothSides) {
  TestPc pc;
  SendGotoXY(10, 5);
  SendAttr(15, 2);
  SendString("Hello");
  SendAttr(12, 0);
  SendString(" there");
  SendGotoXY(1, 20);
  SendString("bottom");
  ScreenSnapshot snapshot;
  SaveScreen(snapshot);
  std::string before;
  // Column 80 is left out, since a repaint does not restore it.
  for (int row = 1; row <= 24; ++row) before += TestPc::Row(row, 1, 79);
  ClearScreen();
  RepaintScreen(snapshot);
  std::string after;
  for (int row = 1; row <= 24; ++row) after += TestPc::Row(row, 1, 79);
  EXPECT_EQ(after, before);
  EXPECT_EQ(pc::Video().Attr(10, 5), 0x2f);
  // Column 15 holds the blank before "there"; its attribute shows that the colour comes back on
  // blanks inside a line as well.
  EXPECT_EQ(pc::Video().Attr(15, 5), 0x0c);
  EXPECT_EQ(LocalCursorColumn(), 7);
  EXPECT_EQ(LocalCursorRow(), 20);
  // The current colour is restored too, so later output goes on in light red and not in the colour
  // of the last painted cell.
  EXPECT_EQ(pc::Console().Attribute(), 0x0c);
}

// ---- keys -----------------------------------------------------------------

TEST(ReadLocalKeyOrRunCommand, OrdinaryAndCursorKeys) {
  struct Case {
    std::string bytes;
    uint8_t key;
  };
  // Strings with a 0 byte need their length given, because a plain literal would end at the 0. An
  // extended code without a meaning gives 0 just as a lone 0 does.
  const Case cases[] = {
      {"a", 'a'},
      {"\r", 13},
      {"\xff", 0xff},
      {std::string("\0H", 2), 1},
      {std::string("\0P", 2), 2},
      {std::string("\0M", 2), 3},
      {std::string("\0K", 2), 4},
      {std::string("\0G", 2), 5},
      {std::string("\0O", 2), 6},
      {std::string("\0I", 2), 11},
      {std::string("\0Q", 2), 12},
      {std::string("\0S", 2), 127},
      {std::string("\0\x10", 2), 0},
      {std::string("\0", 1), 0},  // nothing follows the 0
  };
  for (const Case& c : cases) {
    TestPc pc;
    pc.Type(c.bytes);
    EXPECT_EQ(ReadLocalKeyOrRunCommand(), c.key) << int(uint8_t(c.bytes.back()));
    // Both bytes of an extended key must be taken, or the second would be read as an ordinary key
    // next time.
    EXPECT_TRUE(pc.local.empty());
    EXPECT_EQ(pc.key_flushes, 0);
  }
}

TEST(ReadLocalKeyOrRunCommand, F1SwitchesTheBarAndBack) {
  TestPc pc;
  pc.TypeExtended(kScanF1);
  EXPECT_EQ(ReadLocalKeyOrRunCommand(), 0);
  EXPECT_EQ(State().StatusMode, 2);
  EXPECT_EQ(TestPc::Row(25, 2, 6), "1:Bar");
  pc.TypeExtended(kScanF1);
  ReadLocalKeyOrRunCommand();
  // The second press steps past the last mode, and NextStatusMode wraps to 1.
  EXPECT_EQ(State().StatusMode, 1);
  EXPECT_EQ(TestPc::Row(25, 73, 79), "time:20");
  EXPECT_EQ(pc.key_flushes, 0) << "F1 keeps the type-ahead";
}

TEST(ReadLocalKeyOrRunCommand, TimeKeys) {
  struct Case {
    uint8_t scan;
    uint16_t left_before;
    uint16_t left_after;
    int16_t used_after;
  };
  // The time stays within 0 and 1440. A minute given counts as -1 used and a minute taken as 1; at
  // either limit nothing changes, the used minutes included.
  const Case cases[] = {
      {kScanF7, 20, 21, -1}, {kScanF7, 1439, 1440, -1}, {kScanF7, 1440, 1440, 0},
      {kScanF8, 20, 19, 1},  {kScanF8, 1, 0, 1},        {kScanF8, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TestPc pc;
    // Starting in mode 2 makes the switch to the caller's line visible, which happens only when
    // the time really changed.
    State().StatusMode = 2;
    State().ExitInfo.SetMinutesLeft(c.left_before);
    DrawStatusBar();
    pc.TypeExtended(c.scan);
    // This key is queued behind the command and has to disappear, because the time keys flush the
    // keyboard before they act.
    pc.Type("x");
    EXPECT_EQ(ReadLocalKeyOrRunCommand(), 0);
    EXPECT_EQ(State().ExitInfo.MinutesLeft(), c.left_after);
    EXPECT_EQ(State().ExitInfo.MinutesUsed(), c.used_after);
    EXPECT_EQ(pc.key_flushes, 1);
    EXPECT_TRUE(pc.local.empty()) << "type-ahead flushed";
    const bool changed = c.left_after != c.left_before;
    EXPECT_EQ(State().StatusMode, changed ? 1 : 2);
    if (changed) {
      // The time ends on column 79: for 21 it starts at 80 - 5 - 2 = 73, for 1440 at 71.
      EXPECT_EQ(TestPc::Row(25, 80 - 5 - int(std::to_string(c.left_after).size()), 79),
                "time:" + std::to_string(c.left_after));
    } else {
      EXPECT_EQ(TestPc::Row(25, 2, 6), "1:Bar") << "the bar is not redrawn";
    }
  }
}

TEST(ReadLocalKeyOrRunCommand, F8AtOneMinuteEndsTheCallAtTheNextWatch) {
  TestPc pc;
  State().NoTimer = true;
  State().ExitInfo.SetMinutesLeft(1);
  State().LastTimeLeft = 1;
  pc.TypeExtended(kScanF8);
  // The key only takes the minute and returns; ending the call is left to the watch.
  ReadLocalKeyOrRunCommand();
  EXPECT_EQ(State().ExitInfo.MinutesLeft(), 0);
  EXPECT_EXIT(WatchTimeAndCarrier(), ::testing::ExitedWithCode(0), "");
}

TEST(ReadLocalKeyOrRunCommand, F4ToF6AndUnknownKeysDoNothing) {
  // The first three are F4 to F6, which reach RunCommand and do nothing there. The last two lie
  // outside F1 to F10 and never get that far.
  for (int scan : {0x3e, 0x3f, 0x40, 0x85, 0x2d}) {
    TestPc pc;
    pc.TypeExtended(uint8_t(scan));
    EXPECT_EQ(ReadLocalKeyOrRunCommand(), 0);
    EXPECT_EQ(State().StatusMode, 1);
    EXPECT_EQ(State().ExitInfo.MinutesLeft(), 20);
    EXPECT_TRUE(pc.sent.empty());
  }
}

TEST(ReadLocalKeyDeathTest, F9AndF10EndTheDoor) {
  // F9, F10 and Alt-H, which is turned into F10. In a local session F10 ends the door without
  // trying to hang up.
  for (int scan : {0x43, 0x44, 0x23}) {
    TestPc pc;
    State().Local = true;
    pc.TypeExtended(uint8_t(scan));
    EXPECT_EXIT(ReadLocalKeyOrRunCommand(), ::testing::ExitedWithCode(0), "") << int(scan);
  }
  {
    TestPc pc;  // a remote call whose carrier drops on the hang-up
    pc.TypeExtended(kScanF10);
    pc.hang_up_drops_carrier = true;
    EXPECT_EXIT(ReadLocalKeyOrRunCommand(), ::testing::ExitedWithCode(0), "");
  }
}

TEST(ReadLocalKeyOrRunCommand, FailedHangUpLeavesTheDoorRunning) {
  TestPc pc;
  pc.TypeExtended(kScanF10);
  EXPECT_EQ(ReadLocalKeyOrRunCommand(), 0);  // the carrier stays up
  // F10 suspends the watch before the hang-up, so a failed one must resume it; otherwise time and
  // carrier would go unwatched for the rest of the call.
  EXPECT_FALSE(State().WatchSuspended);
  EXPECT_NE(pc.sent.find("ATH0\r\n"), std::string::npos);
}

TEST(ReadLocalKeyOrRunCommand, ShellRunsTheInterpreterWithWatchSuspendedAndRepaints) {
  // F3 and Alt-J must behave alike.
  for (int scan : {0x3d, 0x24}) {
    TestPc pc;
    SendGotoXY(4, 6);
    SendString("before the shell");
    const std::string row = TestPc::Row(6, 1, 79);
    bool suspended_during = false;
    std::string top_row;
    int cursor_column = 0, cursor_row = 0;
    // Runs in the middle of the simulated program start, the only moment at which the suspended
    // watch and the cleared screen can be seen.
    pc.during_exec = [&] {
      suspended_during = State().WatchSuspended;
      top_row = TestPc::Row(1, 1, 80);
      cursor_column = LocalCursorColumn();
      cursor_row = LocalCursorRow();
      for (int c = 1; c <= 80; ++c) pc::Video().Char(c, 6) = '#';  // the shell draws
      // These keys are still waiting when the shell ends and must not reach the door as input.
      pc.Type("typed in the shell");
    };
    pc.sent.clear();
    pc.TypeExtended(uint8_t(scan));
    EXPECT_EQ(ReadLocalKeyOrRunCommand(), 0);

    // The empty tail means an interactive shell; a command would have given "/C" and its text.
    EXPECT_EQ(pc.exec_tails, std::vector<std::string>{""});
    EXPECT_TRUE(suspended_during);
    // The notice at column 15 for the caller; a clean screen for the shell.
    EXPECT_NE(pc.sent.find("\x1b[1;15H\x1b[1;37mPlease hold on"), std::string::npos);
    EXPECT_EQ(top_row, std::string(80, ' '));
    EXPECT_EQ(cursor_column, 1);
    EXPECT_EQ(cursor_row, 1);
    EXPECT_EQ(TestPc::Row(6, 1, 79), row) << "repainted";
    EXPECT_FALSE(State().WatchSuspended);
    EXPECT_TRUE(pc.local.empty()) << "keys typed in the shell are dropped";
    // The directory is read before the shell starts and set again afterwards, since the shell may
    // have changed it.
    EXPECT_EQ(pc.directory_changes, std::vector<std::string>{"/board/node1"});
    // The port was let go before the shell and taken up again after it.
    const auto& f = pc.fossil_functions;
    const auto deinit = std::find(f.begin(), f.end(), 0x05);
    ASSERT_NE(deinit, f.end());
    // The search begins at the release of the port, so an initialisation from before the shell
    // does not count.
    EXPECT_NE(std::find(deinit, f.end(), 0x04), f.end());
    // The shell path blanks the bar and the snapshot does not hold row 25, so the marker can only
    // come from a new drawing of the bar.
    EXPECT_EQ(pc::Video().Char(1, 25), kStatusMarker) << "the bar is back";
  }
}

TEST(ReadLocalKeyOrRunCommand, ShellTimeIsChargedAtTheNextWatch) {
  TestPc pc;
  State().LastTimeLeft = 20;
  // Moves the clock on by seven minutes while the watch is suspended.
  pc.during_exec = [&] { pc.SetClock(12, 7); };
  pc.TypeExtended(kScanF3);
  ReadLocalKeyOrRunCommand();
  EXPECT_EQ(State().ExitInfo.MinutesLeft(), 20) << "not while the shell ran";
  WatchTimeAndCarrier();
  // The whole gap is charged in one go, 20 - 7 = 13: suspending the watch delays the charge but
  // does not forgive it.
  EXPECT_EQ(State().ExitInfo.MinutesLeft(), 13);
  EXPECT_EQ(State().ExitInfo.MinutesUsed(), 7);
}

TEST(ReadLocalKeyOrRunCommand, ShellThatCannotStartStillRepaints) {
  TestPc pc;
  // DosShell goes on to its clean-up when the start fails, so the screen and the watch have to
  // come back just as after a shell that ran.
  pc.exec_fails = true;
  SendString("kept");
  pc.TypeExtended(kScanF3);
  ReadLocalKeyOrRunCommand();
  EXPECT_EQ(TestPc::Row(1, 1, 4), "kept");
  EXPECT_FALSE(State().WatchSuspended);
}

TEST(ReadLocalKeyOrRunCommand, ShellIsIgnoredWhileTheWatchIsSuspended) {
  TestPc pc;
  State().WatchSuspended = true;
  pc.TypeExtended(kScanF3);
  ReadLocalKeyOrRunCommand();
  // Shell returns before it saves or sends anything, so the shell's snapshot and the suspended
  // watch of whoever set it stay untouched.
  EXPECT_TRUE(pc.exec_tails.empty());
}

TEST(DosShell, ACommandRunsWithSlashC) {
  TestPc pc;
  DosShell("dir");
  // The command follows "/C" directly, without a blank. No notice is sent, as that belongs to the
  // interactive shell.
  EXPECT_EQ(pc.exec_tails, std::vector<std::string>{"/Cdir"});
  EXPECT_EQ(pc.sent.find("Please hold on"), std::string::npos);
}

TEST(ReadLocalKeyOrRunCommand, ChatIsFramedByItsSnapshotAndNotReopenedInside) {
  TestPc pc;
  SendGotoXY(2, 8);
  SendString("door screen");
  // With a chat already open, F2 must return before SaveScreen, or the snapshot of the door's
  // screen would be overwritten with the chat's.
  State().InChat = true;
  pc.TypeExtended(kScanF2);
  pc.sent.clear();
  EXPECT_EQ(ReadLocalKeyOrRunCommand(), 0);
  EXPECT_TRUE(pc.sent.empty()) << "F2 inside a chat does nothing";

  State().InChat = false;
  pc.TypeExtended(kScanAltC);
  // F2 and Alt-C flush the keyboard first, so the chat's input may only arrive after that flush;
  // keys typed earlier would be lost. The escape at the end lets the chat return.
  pc.after_flush = "hi\x1b";
  ReadLocalKeyOrRunCommand();
  EXPECT_FALSE(State().InChat);
  EXPECT_NE(pc.sent.find("tambrel internal chatter"), std::string::npos);
  EXPECT_EQ(TestPc::Row(8, 2, 12), "door screen") << "the screen from before the chat";
}

TEST(InstallDoorHooks, LocalKeysReachTheSysopHandler) {
  TestPc pc;
  // Empties the hooks first, so the key can reach the sysop's handler only through what
  // InstallDoorHooks sets.
  State().Hooks = DoorHooks{};
  InstallDoorHooks();
  State().Local = true;
  pc.TypeExtended(kScanF7);
  // A command key gives 0 to the waiting caller although it was carried out: the time went from 20
  // to 21.
  EXPECT_EQ(WaitKey(), 0);
  EXPECT_EQ(State().ExitInfo.MinutesLeft(), 21);
  pc.Type("k");
  EXPECT_EQ(WaitKey(), 'k');
}

}  // namespace
}  // namespace door
