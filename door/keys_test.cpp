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
      {"", 10, "tab\tbell\x07\r", "tab\tbell\x07", "tab\tbell\x07"},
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

}  // namespace
}  // namespace door
