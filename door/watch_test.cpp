#include "door/watch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/status_bar.h"
#include "door/test_pc.h"
#include "runtime/program.h"
#include "runtime/program_end.h"

namespace door {
namespace {

using testing::TestPc;

TEST(ChargeMinutesSinceMark, ChargesMinutesByTheClockWithTheMidnightRuleAndWrap) {
  struct Case {
    uint8_t mark_hour, mark_minute, hour, minute;
    uint16_t left_before;
    int16_t used_before;
    uint16_t left_after;
    int16_t used_after;
  };
  const Case cases[] = {
      {12, 0, 12, 0, 20, 0, 20, 0},             // same minute: nothing
      {12, 0, 12, 1, 20, 0, 19, 1},             // the minute changed
      {12, 59, 13, 0, 20, 5, 19, 6},            // across the hour
      {23, 59, 0, 1, 20, 0, 18, 2},             // across midnight
      {10, 0, 9, 0, 2000, 0, 620, 1380},        // an hour back reads as 23 hours on
      {12, 0, 12, 3, 1, 0, 65534, 3},           // more than was left wraps
      {12, 0, 12, 1, 0, 32767, 65535, -32768},  // both counts wrap in 16 bits
  };
  for (const Case& c : cases) {
    TestPc pc;
    State().ClockMark = {c.mark_hour, c.mark_minute, 7, 9};
    State().ExitInfo.SetMinutesLeft(c.left_before);
    State().ExitInfo.SetMinutesUsed(c.used_before);
    pc.SetClock(c.hour, c.minute);
    ChargeMinutesSinceMark();
    EXPECT_EQ(State().ExitInfo.MinutesLeft(), c.left_after) << int(c.hour) << ":" << int(c.minute);
    EXPECT_EQ(State().ExitInfo.MinutesUsed(), c.used_after) << int(c.hour) << ":" << int(c.minute);
    EXPECT_EQ(State().ClockMark.hour, c.hour);
    EXPECT_EQ(State().ClockMark.minute, c.minute);
    EXPECT_EQ(State().ClockMark.second, 0);  // all four words taken over
  }
}

TEST(MillisecondsToNextWatch, AMinuteTurnedSinceTheLastChargeIsWatchedAtOnce) {
  struct Case {
    const char* what;
    ClockReading mark;
    uint8_t second, hundredths;
    bool no_timer;
    int least, most;
  };
  // The clock reads 12:01:ss.hh; the watch last charged at `mark`.
  const Case cases[] = {
      {"charged this minute", {12, 1, 0, 0}, 0, 0, false, 60000, 60010},
      {"charged this minute, later", {12, 1, 0, 0}, 30, 50, false, 29500, 29510},
      {"the minute turned after the charge", {12, 0, 59, 99}, 0, 0, false, 0, 10},
      {"the hour turned after the charge", {11, 1, 59, 99}, 0, 0, false, 0, 10},
      {"no timer: nothing to charge", {12, 0, 59, 99}, 0, 0, true, 60000, 60010},
  };
  for (const Case& c : cases) {
    TestPc pc;
    pc.SetClock(12, 1);
    pc.second = c.second;
    pc.hundredths = c.hundredths;
    State().ClockMark = c.mark;
    State().NoTimer = c.no_timer;
    State().IdleMinutes = 0;
    const int next = MillisecondsToNextWatch();
    EXPECT_GE(next, c.least) << c.what;
    EXPECT_LE(next, c.most) << c.what;
  }
}

// Puts some text on the screen so a repaint can be compared.
void PaintSomething() {
  SendGotoXY(5, 3);
  SendAttr(14, 1);
  SendString("Your rumour:");
  SendAttr(7, 0);
}

std::string WindowText() {
  std::string text;
  for (int row = 1; row <= 24; ++row) text += TestPc::Row(row, 1, 79) + "\n";
  return text;
}

TEST(Watch, FirstRunRedrawsTheBarAndTakesTheTimeWithoutWarning) {
  TestPc pc;
  State().ExitInfo.SetMinutesLeft(2);
  State().LastTimeLeft = 0;
  WatchTimeAndCarrier();
  EXPECT_EQ(State().LastTimeLeft, 2);
  EXPECT_EQ(TestPc::Row(25, 74, 80), "time:2 ");
  EXPECT_TRUE(pc.sent.empty());
  EXPECT_TRUE(pc.pauses.empty());
}

TEST(Watch, TwoMinuteWarningAtColumn26AndTheScreenRepainted) {
  TestPc pc;
  State().ExitInfo.SetMinutesLeft(3);
  State().LastTimeLeft = 3;
  PaintSomething();
  const std::string before = WindowText();
  pc.sent.clear();

  pc.SetClock(12, 1);
  WatchTimeAndCarrier();

  EXPECT_EQ(State().ExitInfo.MinutesLeft(), 2);
  EXPECT_EQ(State().LastTimeLeft, 2);
  EXPECT_NE(pc.sent.find("\x1b[1;26H\x1b[1;37mYou only have 2 minutes left"), std::string::npos);
  EXPECT_EQ(pc.pauses, std::vector<uint32_t>{200});
  EXPECT_EQ(WindowText(), before);
  EXPECT_EQ(pc::Video().Attr(5, 3), 0x1e);
  EXPECT_EQ(TestPc::Row(25, 74, 80), "time:2 ");
  // The watch ran inside its own output: no second warning.
  EXPECT_EQ(pc.sent.find("You only have", pc.sent.find("You only have") + 1), std::string::npos);

  // Another run in the same minute shows nothing.
  pc.sent.clear();
  WatchTimeAndCarrier();
  EXPECT_TRUE(pc.sent.empty());
}

TEST(Watch, OneMinuteWarningAtColumn27AndOnlyThatForALimitOfTwo) {
  TestPc pc;
  State().ExitInfo.SetMinutesLeft(2);
  State().LastTimeLeft = 0;  // as start-up leaves it
  WatchTimeAndCarrier();
  EXPECT_TRUE(pc.sent.empty());
  pc.SetClock(12, 1);
  WatchTimeAndCarrier();
  EXPECT_NE(pc.sent.find("\x1b[1;27H\x1b[1;37mYou only have 1 minute left"), std::string::npos);
  EXPECT_EQ(pc.sent.find("2 minutes"), std::string::npos);
}

TEST(Watch, WarningShowsAgainAfterTimeWasGivenBack) {
  TestPc pc;
  State().ExitInfo.SetMinutesLeft(2);
  State().LastTimeLeft = 3;
  WatchTimeAndCarrier();
  EXPECT_NE(pc.sent.find("2 minutes"), std::string::npos);
  State().ExitInfo.SetMinutesLeft(3);  // F7
  WatchTimeAndCarrier();
  pc.sent.clear();
  State().ExitInfo.SetMinutesLeft(2);  // F8
  WatchTimeAndCarrier();
  EXPECT_NE(pc.sent.find("2 minutes"), std::string::npos);
}

TEST(Watch, ModeTwoKeepsTheBarWhenTheTimeChanges) {
  TestPc pc;
  State().StatusMode = 2;
  DrawStatusBar();
  State().LastTimeLeft = 20;
  pc.SetClock(12, 1);
  WatchTimeAndCarrier();
  EXPECT_EQ(TestPc::Row(25, 2, 79), State().StatusModeText[2]);
}

TEST(Watch, NoTimerLeavesTheClockAlone) {
  TestPc pc;
  State().NoTimer = true;
  State().LastTimeLeft = 20;
  pc.SetClock(13, 30);
  WatchTimeAndCarrier();
  EXPECT_EQ(State().ExitInfo.MinutesLeft(), 20);
  EXPECT_EQ(State().ClockMark.hour, 12);
}

TEST(Watch, SuspendedDoesNothing) {
  TestPc pc;
  State().WatchSuspended = true;
  State().LastTimeLeft = 20;
  pc.carrier = false;
  pc.SetClock(12, 5);
  WatchTimeAndCarrier();
  EXPECT_EQ(State().ExitInfo.MinutesLeft(), 20);
  EXPECT_TRUE(pc.fossil_functions.empty());
}

TEST(Watch, LargeLimitsFollowTheSignedRule) {
  // 32768 minutes and more read as negative and never fall; a fall that
  // lands above 32000 is the end.
  TestPc pc;
  State().ExitInfo.SetMinutesLeft(40000);
  State().LastTimeLeft = int16_t(uint16_t(40000));
  pc.SetClock(12, 1);
  WatchTimeAndCarrier();
  EXPECT_EQ(State().ExitInfo.MinutesLeft(), 39999);
  EXPECT_TRUE(pc.sent.empty());

  EXPECT_EXIT(
      {
        State().ExitInfo.SetMinutesLeft(32010);
        State().LastTimeLeft = 32010;
        pc.SetClock(12, 2);
        WatchTimeAndCarrier();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WatchDeathTest, TimeUpEndsTheDoorWithCodeZero) {
  TestPc pc;
  State().ExitInfo.SetMinutesLeft(1);
  State().LastTimeLeft = 1;
  pc.SetClock(12, 1);
  EXPECT_EXIT(WatchTimeAndCarrier(), ::testing::ExitedWithCode(0), "");
}

TEST(WatchDeathTest, MinutesChargedPastZeroEndTheCall) {
  {
    TestPc pc;  // a shell that lasted longer than the time left
    State().ExitInfo.SetMinutesLeft(3);
    State().LastTimeLeft = 3;
    pc.SetClock(12, 10);
    EXPECT_EXIT(WatchTimeAndCarrier(), ::testing::ExitedWithCode(0), "");
  }
  {
    TestPc pc;  // a limit that started at 0
    State().ExitInfo.SetMinutesLeft(0);
    State().LastTimeLeft = 0;
    WatchTimeAndCarrier();
    EXPECT_EQ(State().LastTimeLeft, 0);
    pc.SetClock(12, 1);
    EXPECT_EXIT(WatchTimeAndCarrier(), ::testing::ExitedWithCode(0), "");
  }
}

TEST(WatchDeathTest, MinutesPassingDuringTheTimeUpEndDoNotStartItAgain) {
  // The end's pause and a hang-up on a modem that ignores DTR take long
  // enough for the clock's minute to change; the watch inside the hang-up's
  // output must not begin the time-up sequence a second time.
  TestPc pc;
  State().ExitInfo.SetMinutesLeft(1);
  State().LastTimeLeft = 1;
  int ends = 0;
  pc.during_pause = [&](uint32_t hundredths) {
    if (hundredths != 200) return;
    if (++ends > 1) std::_Exit(3);
    pc.SetClock(12, 2);
  };
  pc.SetClock(12, 1);
  EXPECT_EXIT(WatchTimeAndCarrier(), ::testing::ExitedWithCode(0), "");
}

TEST(WatchDeathTest, CarrierLossEndsWithCodeOne) {
  TestPc pc;
  State().LastTimeLeft = 20;
  WatchTimeAndCarrier();  // carrier up: nothing happens
  pc.carrier = false;
  EXPECT_EXIT(WatchTimeAndCarrier(), ::testing::ExitedWithCode(1), "");
}

// A SIGTERM (or a local call's lost terminal) asks for the end: the call
// ends as F10 ends it, exit code 0, for a caller whose modem hangs up, one
// whose modem will not, and a local call.
TEST(WatchDeathTest, AnEndAskedForEndsTheCallAsF10Does) {
  for (const bool local : {false, true}) {
    for (const bool modem_hangs_up : {true, false}) {
      TestPc pc;
      State().Local = local;
      State().LastTimeLeft = 20;
      pc.hang_up_drops_carrier = modem_hangs_up;
      WatchTimeAndCarrier();  // nothing asked: nothing happens
      EXPECT_TRUE(pc.sent.empty());
      EXPECT_EXIT(
          {
            rt::RequestEndOfCall();
            WatchTimeAndCarrier();
          },
          ::testing::ExitedWithCode(0), "");
    }
  }
}

TEST(Watch, LocalCallIsNeverEndedByCarrier) {
  TestPc pc;
  State().Local = true;
  State().LastTimeLeft = 20;
  pc.carrier = false;
  WatchTimeAndCarrier();
  EXPECT_TRUE(pc.fossil_functions.empty());
}

// ---- the idle limit ---------------------------------------------------------

// A test PC whose door has an idle limit of 5 minutes from 12:00:00, the
// time limit out of the way.
struct IdlePc : TestPc {
  IdlePc() {
    State().NoTimer = true;
    State().IdleMinutes = 5;
    State().IdleMark = {12, 0, 0, 0};
    hang_up_drops_carrier = true;
  }
  void At(uint8_t h, uint8_t m, uint8_t s) {
    SetClock(h, m);
    second = s;
  }
};

// What went to the caller, written to standard error as the program ends.
const std::string* sent_at_exit = nullptr;
void DumpSentAtExit() {
  rt::SetExitProcedure([] { std::fprintf(stderr, "[%s]", sent_at_exit->c_str()); });
}

TEST(WatchDeathTest, IdleLimitEndsTheCallLikeTheTimeLimit) {
  struct Case {
    const char* name;
    ClockReading mark;
    ClockReading before;  // a second short of the limit
    ClockReading end;
  } cases[] = {
      {"five minutes", {12, 0, 0, 0}, {12, 4, 59, 0}, {12, 5, 0, 0}},
      {"past midnight", {23, 58, 30, 0}, {0, 3, 29, 0}, {0, 3, 30, 0}},
  };
  for (const Case& c : cases) {
    IdlePc pc;
    State().IdleMark = c.mark;
    pc.At(uint8_t(c.before.hour), uint8_t(c.before.minute), uint8_t(c.before.second));
    WatchTimeAndCarrier();
    EXPECT_TRUE(pc.sent.empty()) << c.name;
    pc.At(uint8_t(c.end.hour), uint8_t(c.end.minute), uint8_t(c.end.second));
    sent_at_exit = &pc.sent;
    EXPECT_EXIT(
        {
          DumpSentAtExit();
          WatchTimeAndCarrier();
        },
        ::testing::ExitedWithCode(0),
        "\\[\x1b\\[0;37m\x1b\\[40m\x1b\\[2J\x1b\\[1;30H\x1b\\[1;37mIdle too long, dude!")
        << c.name;
  }
}

TEST(Watch, IdleTimeStartsAgainWithEachKeyAndHasNoEndWhereItShouldNot) {
  {
    IdlePc pc;  // a caller's key, then a sysop's key
    pc.At(12, 4, 0);
    pc.Send("x");
    EXPECT_EQ(WaitKey(), 'x');
    pc.At(12, 8, 30);
    pc.Type("y");
    EXPECT_EQ(WaitKey(), 'y');
    pc.At(12, 13, 29);
    WatchTimeAndCarrier();
    EXPECT_EQ(State().IdleMark.minute, 8);
    EXPECT_TRUE(pc.sent.empty());
  }
  {
    IdlePc pc;  // no limit
    State().IdleMinutes = 0;
    pc.At(15, 0, 0);
    WatchTimeAndCarrier();
    EXPECT_TRUE(pc.sent.empty());
  }
  {
    IdlePc pc;  // the sysop is in the chat
    State().InChat = true;
    pc.At(12, 30, 0);
    WatchTimeAndCarrier();
    EXPECT_TRUE(pc.sent.empty());
  }
  {
    IdlePc pc;  // the clock was set back: the idle time starts again
    pc.At(11, 30, 0);
    WatchTimeAndCarrier();
    EXPECT_EQ(State().IdleMark.hour, 11);
    pc.At(11, 34, 59);
    WatchTimeAndCarrier();
    EXPECT_TRUE(pc.sent.empty());
  }
}

}  // namespace
}  // namespace door
