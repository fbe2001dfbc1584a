/*
 * Drives the door's key reading with scripted caller and sysop bytes on a simulated PC and
 * compares the keys, their timing and the line editor's echo with expected values. Bytes put in
 * with Send or Type pass through the door's polls and the decoder in State() before WaitKey or
 * LineInput hands them on. That state outlives a single case, so a case must use up or clear its
 * bytes before the next one starts. The pauses run on the machine's simulated clock.
 */
#include "door/keys.h"

#include <gtest/gtest.h>

#include "door/door.h"
#include "door/test_pc.h"

namespace door {
namespace {

using testing::TestPc;

class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    State().ScreenRows = 25;
    State().WatchSuspended = true;  // the time watch has tests of its own
    machine.clock_step = 1;         // so that a key sequence's pause passes
  }
  // GoogleTest builds a new fixture for each test, so the machine exists before SetUp runs and no
  // bytes carry over from another test.
  TestPc machine;
};

// Every key WaitKey gives until the caller's bytes are all taken.
std::vector<uint8_t> KeysOf(TestPc& machine, std::string_view bytes) {
  machine.remote.clear();
  machine.Send(bytes);
  std::vector<uint8_t> keys;
  const line::KeyDecoder& decoder = State().CallerKeys;
  // An empty line is not enough to stop: the decoder may still hold an unfinished sequence or a
  // finished key. ESC O 1, for instance, gives two keys, 'O' and '1', from one failed sequence.
  while (!machine.remote.empty() || decoder.Pending() || decoder.HasKey()) {
    keys.push_back(WaitKey());
  }
  return keys;
}

// Strings holding NUL need an explicit length, or they would end at the first one: nine pairs of
// NUL and scan code make the 18.
TEST_F(KeysTest, TheCallersSequencesAreTheDoorsKeyCodes) {
  struct Case {
    std::string bytes;
    std::vector<uint8_t> keys;
  } cases[] = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[K", {1, 2, 3, 4, 5, 6}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF", {1, 2, 3, 4, 5, 6}},
      {"\x1b[1~\x1b[7~\x1b[4~\x1b[8~\x1b[3~\x1b[5~\x1b[6~", {5, 5, 6, 6, 127, 11, 12}},
      {std::string("\0H\0P\0M\0K\0G\0O\0I\0Q\0S", 18), {1, 2, 3, 4, 5, 6, 11, 12, 127}},
      {"\x1b[1;5A\x1b[1;2D\x1b[1;10C", {1, 4, 3}},
      // no key of the door's: one 0 for each whole sequence
      {"\x1b[Z\x1bOP\x1b[2~\x1b[24~\x1b[3;5~\x1b[1;5H\x1b[1;2P\x1b[2;5A", {0, 0, 0, 0, 0, 0, 0, 0}},
      {std::string("\0z", 2), {0}},
      {std::string("\0", 1), {0}},
      {"\x1b[123456789~", {0}},
      {"\x1bOSx\x1b[15~z", {0, 'x', 0, 'z'}},
      {"\x1b[1;", {0}},          // cut short
      {"\x1b[1\x1b[A", {0, 1}},  // a new ESC ends the sequence
      {"\x1bx", {'x'}},          // the ESC before a plain key is dropped
      {"\x1bO1", {'O', '1'}},
      {"\x1b[", {'['}},
      {"\x1b", {27}},
      {"\x1b\x1b", {27}},
      {"a", {'a'}},
      {"\xff"
       "ab\xff",
       {0xff, 'a', 'b', 0xff}},  // 0xFF is a key and eats none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeysOf(machine, c.bytes), c.keys) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(KeysTest, ALoneEscapeWaitsTwoPausesAndASequenceCutShortOne) {
  struct Case {
    std::string bytes;
    uint8_t key;
    unsigned hundredths;  // that pass on the clock before the key
  } cases[] = {
      {"\x1b", 27, 20},
      {"\x1b[", '[', 10},
      {"\x1b[1;", 0, 10},
      {"\x1b[A", kEditKeyUp, 0},
  };
  for (const Case& c : cases) {
    machine.remote.clear();
    machine.SetClock(12, 0);
    // Starting at zero lets seconds and hundredths alone give the time passed; minutes are not
    // counted below.
    machine.second = 0;
    machine.hundredths = 0;
    machine.Send(c.bytes);
    EXPECT_EQ(WaitKey(), c.key) << ::testing::PrintToString(c.bytes);
    const unsigned passed = machine.second * 100u + machine.hundredths;
    EXPECT_GE(passed, c.hundredths) << ::testing::PrintToString(c.bytes);
    // The clock moves on while the door polls, so a lone ESC may take 20 to 25 hundredths.
    EXPECT_LE(passed, c.hundredths + 5) << ::testing::PrintToString(c.bytes);
    EXPECT_FALSE(State().CallerKeys.Pending());
  }
  EXPECT_EQ(CallerKeyDeadline(), std::nullopt);
  machine.Send("\x1b");
  // Read before the poll that takes the ESC, so the deadline cannot be earlier than this time plus
  // the 200 ms pause.
  const int64_t sent = KeyClockMilliseconds();
  EXPECT_FALSE(PollRemoteKeyThenWatch());
  ASSERT_TRUE(CallerKeyDeadline().has_value());
  EXPECT_GE(*CallerKeyDeadline(), sent + 200);
  EXPECT_LE(*CallerKeyDeadline(), sent + 250);
  // A waiting door sleeps until then, and a little more.
  EXPECT_GE(MillisecondsToCallerKeyPause(), 150);
  EXPECT_LE(MillisecondsToCallerKeyPause(), 210);
  State().CallerKeys.Clear();
  EXPECT_EQ(MillisecondsToCallerKeyPause(), -1);
}

TEST_F(KeysTest, AnEndlessRunOfEscapesOrNulsIsTakenStepByStep) {
  for (char byte : {'\x1b', '\0'}) {
    machine.remote.clear();
    machine.Send(std::string(100000, byte));
    // Counts the polls that gave no key and left bytes; the poll that ends the loop is the 1 added
    // below. If all 100000 bytes go, at least 1562 must be counted.
    std::size_t polls = 0;
    while (!PollRemoteKeyThenWatch() && !machine.remote.empty()) ++polls;
    EXPECT_LT(machine.remote.size(), 100000u);
    // Each poll takes a bounded share, so the watch runs between them.
    EXPECT_GT(polls + 1, (100000u - machine.remote.size()) / 64);
    // The run may leave a sequence half read, which would spill into the next byte's round.
    State().CallerKeys.Clear();
  }
}

TEST_F(KeysTest, TheLocalSideWinsAndLocalModeNeverCallsTheDriver) {
  machine.Send("r");
  machine.Type("l");
  EXPECT_EQ(WaitKey(), 'l');
  EXPECT_EQ(WaitKey(), 'r');

  State().Local = true;
  machine.fossil_functions.clear();
  // This byte must stay unread: it appears in none of the keys below.
  machine.Send("r");
  machine.Type(std::string("x\0H\0;", 5));
  EXPECT_EQ(WaitKey(), 'x');
  EXPECT_EQ(WaitKey(), kEditKeyUp);
  EXPECT_EQ(WaitKey(), 0);  // F1 is no key of the door's
  EXPECT_TRUE(machine.fossil_functions.empty());
}

TEST_F(KeysTest, LineInputEditsAtTheFieldInItsColours) {
  machine.Send(
      "ab\x08"
      "c\r");
  // The field starts at column 10, so after "ab" the cursor is at 12; the backspace moves to 11,
  // writes a space and moves to 11 again.
  const LineInputResult result = LineInput("", 10, 5, 60, 14, 0);
  EXPECT_EQ(result.text, "ac");
  EXPECT_EQ(result.end_key, 13);
  EXPECT_EQ(machine.sent, "\x1b[5;10H\x1b[1;33;40mab\x1b[5;11H \x1b[5;11Hc");
}

// An initial text over the limit is kept but cannot grow: "hello" with limit 3 refuses x and y,
// three backspaces leave "he", and z then fits.
TEST_F(KeysTest, LineInputLimitsTheLength) {
  struct Case {
    std::string initial;
    int max_length;
    std::string keys;
    std::string result;
    std::string echoed;  // after the field's position and colour
  } cases[] = {
      {"hello", 3, "xy\x08\x08\x08z\r", "hez",
       "hello\x1b[1;14H \x1b[1;14H\x1b[1;13H \x1b[1;13H\x1b[1;12H \x1b[1;12Hz"},
      {"", 0, "abc\r", "", ""},
      {"", 2,
       "\x08\x08"
       "abc\x1b",
       "ab", "ab"},
      {"", 10, "tab\tbell\x07\r", "tabbell", "tabbell"},
  };
  uint8_t end_key = 0;
  for (const Case& c : cases) {
    machine.sent.clear();
    machine.Send(c.keys);
    const LineInputResult result = LineInput(c.initial, 10, 1, uint8_t(c.max_length), 7, 0);
    EXPECT_EQ(result.text, c.result);
    EXPECT_EQ(machine.sent, "\x1b[1;10H\x1b[0;37;40m" + c.echoed) << c.keys;
    // Only the last case's end key is checked after the loop, since the third case ends with ESC
    // instead of CR.
    end_key = result.end_key;
  }
  EXPECT_EQ(end_key, 13);
  machine.Send("x\x1b");
  EXPECT_EQ(LineInput("", 1, 1, 5, 7, 0).end_key, 27);
}

// Control codes and unknown sequences neither enter the text nor echo, while bytes from 0x80 up
// count as text. A delete in an empty field echoes nothing.
TEST_F(KeysTest, LineInputTakesDelAsBackspaceAndOnlyText) {
  struct Case {
    std::string remote;
    std::string local;  // the sysop's key bytes, read first
    std::string result;
    std::string echoed;  // after the field's position and colour
  } cases[] = {
      {"ab\x7f"
       "c\r",
       "", "ac", "ab\x1b[1;11H \x1b[1;11Hc"},
      {std::string("xy\0S\x1b[3~\r", 9), "", "", "xy\x1b[1;11H \x1b[1;11H\x1b[1;10H \x1b[1;10H"},
      {"\r", "q\x7f", "", "q\x1b[1;10H \x1b[1;10H"},
      {"\r", std::string("w\0S", 3), "", "w\x1b[1;10H \x1b[1;10H"},
      {"\x7f\x7fok\r", "", "ok", "ok"},
      {"a\tb\x07"
       "c\nd\x01"
       "e\x1f\x0b\x0c\x1a\r",
       "", "abcde", "abcde"},
      {"\x80\x82\xe1\xfe\r", "", "\x80\x82\xe1\xfe", "\x80\x82\xe1\xfe"},
      {"f\x1bOPg\x1b[15~h\x1b[1;5Ai\r", "", "fghi", "fghi"},
  };
  for (const Case& c : cases) {
    machine.sent.clear();
    machine.Send(c.remote);
    // The local keys are read before the caller's CR, though sent after it; otherwise the CR would
    // end the input first.
    machine.Type(c.local);
    const LineInputResult result = LineInput("", 10, 1, 20, 7, 0);
    EXPECT_EQ(result.text, c.result) << ::testing::PrintToString(c.remote);
    EXPECT_EQ(result.end_key, 13);
    EXPECT_EQ(machine.sent, "\x1b[1;10H\x1b[0;37;40m" + c.echoed)
        << ::testing::PrintToString(c.remote);
  }
}

}  // namespace
}  // namespace door
