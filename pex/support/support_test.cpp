/*
 * Runs the support routines against a FakeHost, which keeps sent text in printed and records host
 * calls in calls as text lines, each starting with the call's number. The routines take no host
 * argument, so a test builds its FakeHost before it calls them, and table tests build a new one
 * per case so that no output carries over. The tests compare both the final text and the recorded
 * calls, because the order and the arguments of the calls matter too. KeyMailbox is a global
 * outside the fake and has to be reset by hand.
 */
#include "pex/support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "pex/host/fake/fake_host.h"
#include "pex/host/host.h"

namespace pex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Column 79 and row 24 are the last values that pass, and 80 and 25 are tried singly and together.
// Zero and negative values are sent as they stand, since only the upper bounds are checked.
TEST(PexGotoXY, SendsRowFirstWithinBoundsOnly) {
  struct Case {
    int column, row;
    std::string sent;
  } cases[] = {
      {79, 24, "\x1b[24;79H"},
      {80, 1, ""},
      {1, 25, ""},
      {80, 25, ""},
      {0, 0, "\x1b[0;0H"},
      {-3, -1, "\x1b[-1;-3H"},
      {10, 5, "\x1b[5;10H"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    PexGotoXY(c.column, c.row);
    EXPECT_EQ(host.printed, c.sent) << c.column << "," << c.row;
    if (!c.sent.empty()) {
      // The sequence is formatted, then sent as a value of "%s".
      EXPECT_THAT(host.CallsStartingWith("27 "), ElementsAre("27 \"%s\" " + Quoted(c.sent)));
    }
  }
}

// The tables are in PC colour order, not ANSI order: background 4 is red, which ANSI numbers 1, so
// 41 is sent.
TEST(PexColours, ForegroundAndBackgroundSendTheirTableEntryOrNothing) {
  struct Case {
    void (*set)(int);
    int colour;
    std::string sent;
  } cases[] = {
      {&PexSetForeground, 0, "\x1b[0;30m"},
      {&PexSetForeground, 14, "\x1b[1;33m"},
      {&PexSetForeground, 15, "\x1b[1;37m"},
      {&PexSetForeground, 16, ""},
      {&PexSetForeground, -1, ""},
      {&PexSetBackground, 0, "\x1b[40m"},
      {&PexSetBackground, 4, "\x1b[41m"},
      {&PexSetBackground, 7, "\x1b[47m"},
      {&PexSetBackground, 8, ""},
      {&PexSetBackground, -1, ""},
  };
  for (const Case& c : cases) {
    FakeHost host;
    c.set(c.colour);
    EXPECT_EQ(host.printed, c.sent) << c.colour;
  }
}

TEST(PexScreens, ClearAndShowScreen) {
  FakeHost host;
  PexClearScreen();
  PexShowScreen("MURMEL.ANS");
  EXPECT_EQ(host.printed, "\x1b[40m\x1b[2J");
  // The bracket must enclose the file: 148 opens the display, 160 shows the file and 147 closes
  // it.
  EXPECT_THAT(host.calls, ElementsAre("27 \"%s\" \"\\x1b[40m\\x1b[2J\"", "148",
                                      "160 \"MURMEL.ANS\" \"\"", "147"));
}

TEST(PexReadLine, SplitsLongLinesAndKeepsExactOnes) {
  const std::string eighty(80, 'a');
  std::string hundred;
  // Character i is the last digit of i, so a lost or repeated character shows in the comparison.
  for (int i = 1; i <= 100; ++i) hundred += char('0' + i % 10);
  FakeHost host;
  host.files["/f"] = eighty + "\n" + hundred + "\nlast";
  int file = HostOpenFile("/f", "r");
  char buffer[81];
  // After 80 stored characters the line end is still consumed, because it is tested before the
  // maximum. The next call therefore starts on the second line and not on an empty one.
  EXPECT_EQ(PexReadLine(buffer, 80, file), buffer);
  EXPECT_EQ(std::string(buffer), eighty);
  PexReadLine(buffer, 80, file);
  EXPECT_EQ(std::string(buffer), hundred.substr(0, 80));
  PexReadLine(buffer, 80, file);
  // Character 81 was read before the full buffer was noticed, so it is gone and 19 characters
  // remain.
  EXPECT_EQ(std::string(buffer), hundred.substr(81));  // characters 82 to 100
  EXPECT_EQ(HostAtEof(file), 0);
  PexReadLine(buffer, 80, file);
  EXPECT_EQ(std::string(buffer), "last");
  EXPECT_NE(HostAtEof(file), 0);
  PexReadLine(buffer, 80, file);
  EXPECT_EQ(std::string(buffer), "");
}

TEST(PexReadLine, ANulCharacterStoresNothingAndDoesNotCountTowardsTheMaximum) {
  FakeHost host;
  // The explicit length 4 keeps the NUL inside the literal; without it the string would stop after
  // "ab".
  host.files["/f"] = std::string("ab\0c", 4) + std::string(3, '\0') + "defg\nnext";
  int file = HostOpenFile("/f", "r");
  char buffer[6];
  PexReadLine(buffer, 5, file);
  EXPECT_STREQ(buffer, "abcde");  // the sixth stored character, f, is lost
  PexReadLine(buffer, 5, file);
  EXPECT_STREQ(buffer, "g");
}

// The maximum is tested only after a character has been read, so a is consumed although there is
// no room for it.
TEST(PexReadLine, MaxZeroReadsNothingButDropsOneCharacter) {
  FakeHost host;
  host.files["/f"] = "ab\n";
  int file = HostOpenFile("/f", "r");
  char buffer[1];
  PexReadLine(buffer, 0, file);
  EXPECT_EQ(std::string(buffer), "");
  char rest[4];
  PexReadLine(rest, 3, file);
  EXPECT_EQ(std::string(rest), "b");
}

// A remainder keeps the sign of the number drawn: -3 % 5 is -3 and -6 % 5 is -1, so both are
// refused and the third draw, 2, is the result.
TEST(PexRandom, DrawsAsOftenAsTheSecondShowsAndKeepsTheLast) {
  struct Case {
    int second;
    std::deque<int> randoms;
    int n;
    int result;
    std::size_t draws;
  } cases[] = {
      {0, {7}, 1, 0, 1},          // n = 1 is always 0; second 0 still draws once
      {3, {7, 8, 9}, 5, 4, 3},    // only the last draw counts
      {1, {-3, -6, 2}, 5, 2, 3},  // a negative remainder draws again
      {59, std::deque<int>(59, 6), 4, 2, 59},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.second = int16_t(c.second);
    host.randoms = c.randoms;
    EXPECT_EQ(PexRandom(c.n), c.result) << c.second;
    EXPECT_EQ(host.printed, "\x1b[40m");
    EXPECT_EQ(host.CallsStartingWith("76 ").size(), c.draws);
  }
}

// A remainder by 0 is undefined, so such an n must return before any draw. Second 10 and the
// queued numbers would otherwise show up as calls of 76.
TEST(PexRandom, ZeroHasNoRangeAndGivesZeroWithoutDrawing) {
  for (int n : {0, -5}) {
    FakeHost host;
    host.second = 10;
    host.randoms = {5, 6};
    EXPECT_EQ(PexRandom(n), 0);
    EXPECT_EQ(host.printed, "\x1b[40m");
    EXPECT_THAT(host.CallsStartingWith("76 "), IsEmpty());
  }
}

// The rows an effect positions to and the pauses it takes, in call order.
struct Wipe {
  std::vector<std::string> steps;
  int pauses = 0;
  int newlines = 0;
  int clears = 0;
};

// Runs one wipe with `draw` as the queued random number and sorts the recorded calls into counts
// and cursor moves. PexExitWipe takes the number modulo 3 to choose the effect.
Wipe RunWipe(int draw) {
  FakeHost host;
  host.randoms = {draw};
  PexExitWipe();
  Wipe wipe;
  for (const std::string& call : host.calls) {
    if (call == "127 70") ++wipe.pauses;
    if (call == "192") ++wipe.clears;
    if (call == "27 \"\\n\" \"\\n\"") ++wipe.newlines;
    // Calls are recorded with escapes spelled out, so the match is on a literal backslash and x1b.
    // The H before the closing quote tells a cursor move from the background sequence, which ends
    // in m.
    if (call.rfind("27 \"%s\" \"\\x1b[", 0) == 0 && call.back() == '"' &&
        call.find("H\"") != std::string::npos) {
      // The spelled-out prefix is five characters long; what stays is row, column, H and the
      // closing quote, such as 24;1H".
      wipe.steps.push_back(call.substr(call.find("\\x1b[") + 5));
    }
  }
  // The background goes out before the effect is chosen, so even a run that wipes nothing sends
  // these five characters.
  EXPECT_EQ(host.printed.substr(0, 5), "\x1b[40m");
  return wipe;
}

TEST(PexExitWipe, EachEffectTakesTwentyFourPausesOfSeventyMilliseconds) {
  Wipe down = RunWipe(0);
  EXPECT_EQ(down.pauses, 24);
  EXPECT_EQ(down.clears, 24);
  ASSERT_EQ(down.steps.size(), 24u);
  EXPECT_EQ(down.steps.front(), "1;1H\"");
  EXPECT_EQ(down.steps.back(), "24;1H\"");

  Wipe up = RunWipe(4);  // 4 % 3 = 1
  EXPECT_EQ(up.pauses, 24);
  EXPECT_EQ(up.clears, 24);
  ASSERT_EQ(up.steps.size(), 24u);
  EXPECT_EQ(up.steps.front(), "24;1H\"");
  EXPECT_EQ(up.steps.back(), "1;1H\"");

  // This effect moves to the bottom row once and lets 24 line feeds do the work, so it clears no
  // row.
  Wipe scroll = RunWipe(2);
  EXPECT_EQ(scroll.pauses, 24);
  EXPECT_EQ(scroll.newlines, 24);
  EXPECT_EQ(scroll.clears, 0);
  EXPECT_THAT(scroll.steps, ElementsAre("24;1H\""));

  // -1 % 3 is -1, which matches no effect; unlike PexRandom, the wipe does not draw again.
  Wipe none = RunWipe(-1);  // a negative draw wipes nothing
  EXPECT_EQ(none.pauses, 0);
  EXPECT_THAT(none.steps, IsEmpty());
}

// The text is passed as a value of "%s", so its percent sign is written and not read as a format.
TEST(PexSetActivity, WritesTheTextExactlyToUserdoesOfTheNode) {
  FakeHost host;
  host.system_path = "/bbs/";
  host.node_number = 12;
  host.Update();
  PexSetActivity("100% rumour");
  EXPECT_EQ(host.files["/bbs/\\USERDOES.12"], "100% rumour");
  EXPECT_THAT(host.CallsStartingWith("28 "), ElementsAre("28 1 \"%s\" \"100% rumour\""));
}

// 108 characters do not fit the 104-byte path buffer. The routine must return before the open,
// call 9, as a shortened path would name a different file.
TEST(PexSetActivity, ASystemPathTooLongForThePathWritesNothing) {
  FakeHost host;
  host.system_path = "/" + std::string(95, 'd') + "/";  // 97 + "\USERDOES.1" = 108
  host.Update();
  PexSetActivity("x");
  EXPECT_THAT(host.CallsStartingWith("9 "), IsEmpty());
}

// 0xFFFFFFFD has every bit but the needed one, and 0x0200 has a 2 in the second byte, where it
// does not count.
TEST(PexStartInteractive, InstallsTheHookAndGoesOnOnlyWithAttributeBitTwo) {
  struct Case {
    uint32_t attributes;
    bool goes_on;
  } cases[] = {{2, true}, {0xFFFFFFFF, true}, {0, false}, {0xFFFFFFFD, false}, {0x0200, false}};
  for (const Case& c : cases) {
    FakeHost host;
    host.SetAttributes(c.attributes);
    EXPECT_EQ(PexStartInteractive(), c.goes_on) << c.attributes;
    // The hook is installed before the attribute is looked at, so it is in place even when the
    // answer is false.
    EXPECT_THAT(host.calls, ElementsAre("146 6"));
    EXPECT_EQ(host.hook, &PexKeyHook);
    EXPECT_TRUE(host.printed.empty());
  }
}

TEST(PexKeyHook, TakesTheCapturedKeysIntoTheOneSlot) {
  KeyMailbox = {};
  for (uint16_t key : CapturedKeys) {
    EXPECT_EQ(PexKeyHook(key), 1) << key;
    EXPECT_EQ(KeyMailbox.key, key);
    EXPECT_EQ(KeyMailbox.full, 1);
  }
  // A key must match in both bytes: 0x4841 has the scan code of Up and 0x2E63 that of Alt-C, but
  // their character byte is not 0.
  for (uint16_t key : {0x1C0D, 0x4841, 0x0000, 0x3C00, 0x2E63}) {
    EXPECT_EQ(PexKeyHook(uint16_t(key)), 0) << key;
    EXPECT_EQ(KeyMailbox.key, 0x5400);  // the last captured key stays
  }
  // Leaves the global slot empty for whatever test runs next.
  KeyMailbox = {};
}

}  // namespace
}  // namespace pex
