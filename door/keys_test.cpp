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
  }
  TestPc machine;
};

TEST_F(KeysTest, DecodesTheCallersKeys) {
  struct Case {
    std::string bytes;
    uint8_t key;
    std::size_t pauses;  // of 0.1 seconds each
  } cases[] = {
      {"\x1b[A", kEditKeyUp, 0},
      {"\x1b[B", kEditKeyDown, 0},
      {"\x1b[C", kEditKeyRight, 0},
      {"\x1b[D", kEditKeyLeft, 0},
      {"\x1b[H", kEditKeyHome, 0},
      {"\x1b[K", kEditKeyEnd, 0},
      {"\x1b[Z", 0, 0},
      {std::string("\0H", 2), kEditKeyUp, 0},
      {std::string("\0Q", 2), kEditKeyPageDown, 0},
      {std::string("\0S", 2), kEditKeyDelete, 0},
      {std::string("\0I", 2), kEditKeyPageUp, 0},
      {std::string("\0z", 2), 0, 0},
      {"\x1bx", 'x', 1},
      {"\xff", 0, 0},
      {"a", 'a', 0},
      {"\x1b", 27, 2},
      {"\x1b[", '[', 1},
  };
  for (const Case& c : cases) {
    machine.remote.clear();
    machine.pauses.clear();
    machine.Send(c.bytes);
    EXPECT_EQ(WaitKey(), c.key) << ::testing::PrintToString(c.bytes);
    EXPECT_TRUE(machine.remote.empty()) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(machine.pauses, std::vector<uint32_t>(c.pauses, 10))
        << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(KeysTest, TodaysTerminalsSequencesAreOneKeyEach) {
  struct Case {
    std::string bytes;
    uint8_t key;
    std::string left;    // what stays on the line for the next key
    std::size_t pauses;  // of 0.1 seconds each
  } cases[] = {
      {"\x1bOA", kEditKeyUp, "", 0},
      {"\x1bOB", kEditKeyDown, "", 0},
      {"\x1bOC", kEditKeyRight, "", 0},
      {"\x1bOD", kEditKeyLeft, "", 0},
      {"\x1bOH", kEditKeyHome, "", 0},
      {"\x1bOF", kEditKeyEnd, "", 0},
      {"\x1bOP", 0, "", 0},  // F1 to F4
      {"\x1bOSx", 0, "x", 0},
      {"\x1bO1", 'O', "1", 0},  // no such sequence: the ESC dropped as before
      {"\x1b[1;5A", kEditKeyUp, "", 0},
      {"\x1b[1;2D", kEditKeyLeft, "", 0},
      {"\x1b[1;10C", kEditKeyRight, "", 0},
      {"\x1b[1;5H", 0, "", 0},
      {"\x1b[1;2P", 0, "", 0},
      {"\x1b[2;5A", 0, "", 0},
      {"\x1b[3~", kEditKeyDelete, "", 0},
      {"\x1b[5~", kEditKeyPageUp, "", 0},
      {"\x1b[6~", kEditKeyPageDown, "", 0},
      {"\x1b[1~", kEditKeyHome, "", 0},
      {"\x1b[7~", kEditKeyHome, "", 0},
      {"\x1b[4~", kEditKeyEnd, "", 0},
      {"\x1b[8~", kEditKeyEnd, "", 0},
      {"\x1b[2~", 0, "", 0},  // Insert
      {"\x1b[15~z", 0, "z", 0},
      {"\x1b[24~", 0, "", 0},
      {"\x1b[3;5~", 0, "", 0},
      {"\x1b[1;", 0, "", 1},             // cut short: one more pause, then no key
      {"\x1b[1\x1b[A", 0, "\x1b[A", 0},  // a new ESC ends the sequence and stays
      {"\x1b[123456789~", 0, "9~", 0},   // too long a sequence is no key
  };
  for (const Case& c : cases) {
    machine.remote.clear();
    machine.pauses.clear();
    machine.Send(c.bytes);
    EXPECT_EQ(WaitKey(), c.key) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(std::string(machine.remote.begin(), machine.remote.end()), c.left)
        << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(machine.pauses, std::vector<uint32_t>(c.pauses, 10))
        << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(KeysTest, AnEndlessRunOfEscapesOrNulsIsTakenStepByStep) {
  for (char byte : {'\x1b', '\0'}) {
    machine.remote.clear();
    machine.Send(std::string(1000000, byte));
    for (int i = 0; i < 5 && !machine.remote.empty(); ++i) WaitKey();
    EXPECT_LT(machine.remote.size(), 1000000u);
  }
}

TEST_F(KeysTest, TheLocalSideWinsAndLocalModeNeverCallsTheDriver) {
  machine.Send("r");
  machine.Type("l");
  EXPECT_EQ(WaitKey(), 'l');
  EXPECT_EQ(WaitKey(), 'r');

  State().Local = true;
  machine.fossil_functions.clear();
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
  const LineInputResult result = LineInput("", 10, 5, 60, 14, 0);
  EXPECT_EQ(result.text, "ac");
  EXPECT_EQ(result.end_key, 13);
  EXPECT_EQ(machine.sent, "\x1b[5;10H\x1b[1;33;40mab\x1b[5;11H \x1b[5;11Hc");
}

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
    end_key = result.end_key;
  }
  EXPECT_EQ(end_key, 13);
  machine.Send("x\x1b");
  EXPECT_EQ(LineInput("", 1, 1, 5, 7, 0).end_key, 27);
}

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
