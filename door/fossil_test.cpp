#include "door/fossil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "door/platform/testing/fakes.h"

namespace door {
namespace {

using pc::CallRecorder;
using pc::Registers;

// A modem behind a scripted FOSSIL driver: the carrier answers come from a
// script (the last answer repeats), DTR drops follow the modem's nature, and
// every byte sent is kept.
struct ScriptedModem {
  bool follows_dtr = false;
  bool carrier = true;
  std::vector<bool> carrier_script;  // answers of function 03h in turn, when given
  std::size_t status_calls = 0;
  std::string sent;

  void Answer(Registers& regs) {
    switch (regs.ah()) {
      case 0x03: {
        bool answer = carrier;
        if (!carrier_script.empty()) {
          answer = carrier_script[std::min(status_calls, carrier_script.size() - 1)];
        }
        ++status_calls;
        regs.ax = uint16_t(0x6008 | (answer ? 0x80 : 0));
        break;
      }
      case 0x04:
        regs.ax = 0x1954;
        break;
      case 0x06:
        if (regs.al() == 0 && follows_dtr) carrier = false;
        break;
      case 0x01:
        sent.push_back(char(regs.al()));
        break;
      default:
        break;
    }
  }
};

// What HangUp handed to the door's output.
std::string door_output;

class FossilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    State().Port = 1;  // COM2
    recorder_.Take(pc::kFossilInterrupt, [this](Registers& regs) { modem_.Answer(regs); });
    recorder_.Take(pc::kSystemInterrupt);
    recorder_.Take(pc::kDosInterrupt);
    recorder_.Take(pc::kMultiplexInterrupt);
    door_output.clear();
    State().Hooks.hang_up_output = [](std::string_view text) { door_output.append(text); };
  }
  void TearDown() override { ResetState(); }

  // Pauses asked for, in microseconds.
  std::vector<uint32_t> Pauses() const {
    std::vector<uint32_t> pauses;
    for (const auto& call : recorder_.CallsOf(pc::kSystemInterrupt)) {
      if (call.in.ah() == 0x86) pauses.push_back((uint32_t(call.in.cx) << 16) | call.in.dx);
    }
    return pauses;
  }

  ScriptedModem modem_;
  CallRecorder recorder_;
};

TEST_F(FossilTest, DriverCallsPassPortAndFunction) {
  struct Case {
    void (*run)();
    uint8_t ah;
    uint8_t al;
  };
  const Case cases[] = {
      {[] { FossilDetect(); }, 0x04, 0},      {[] { FossilReinit(); }, 0x04, 0},
      {[] { FossilDeinit(); }, 0x05, 0},      {[] { FossilTransmit('x'); }, 0x01, 'x'},
      {[] { FossilReceive(); }, 0x02, 0},     {[] { FossilPeek(); }, 0x0C, 0},
      {[] { CarrierPresent(); }, 0x03, 0},    {[] { FossilSetDtr(true); }, 0x06, 1},
      {[] { FossilSetDtr(false); }, 0x06, 0}, {[] { FossilFlushOutput(); }, 0x08, 0},
  };
  for (const Case& c : cases) {
    recorder_.Clear();
    c.run();
    ASSERT_EQ(recorder_.Calls().size(), 1u);
    const Registers& in = recorder_.Calls()[0].in;
    EXPECT_EQ(recorder_.Calls()[0].number, pc::kFossilInterrupt);
    EXPECT_EQ(in.ah(), c.ah);
    EXPECT_EQ(in.al(), c.al);
    EXPECT_EQ(in.dx, 1);  // COM2
    // Nothing else: BX = 4F50h at 04h would hand the driver a break-check
    // address in DS:CX, and a stray BX or CX misleads other functions.
    EXPECT_EQ(in.bx, 0);
    EXPECT_EQ(in.cx, 0);
  }
}

TEST_F(FossilTest, ABoundedFlushNamesItsBoundInCx) {
  recorder_.Clear();
  FossilFlushOutputWithin(200);
  ASSERT_EQ(recorder_.Calls().size(), 1u);
  const Registers& in = recorder_.Calls()[0].in;
  EXPECT_EQ(in.ah(), 0x08);
  EXPECT_EQ(in.cx, 200);
  EXPECT_EQ(in.dx, 1);
  EXPECT_EQ(in.bx, 0);
}

TEST_F(FossilTest, AnswersAreReadFromTheNamedRegisters) {
  EXPECT_TRUE(FossilDetect());
  EXPECT_TRUE(CarrierPresent());
  modem_.carrier = false;
  EXPECT_FALSE(CarrierPresent());

  CallRecorder other;
  other.Take(pc::kFossilInterrupt, [](Registers& regs) {
    if (regs.ah() == 0x04) regs.ax = 0x1953;
    if (regs.ah() == 0x0C) regs.ax = 0x0041;
    if (regs.ah() == 0x02) regs.ax = 0x0042;
    if (regs.ah() == 0x03) regs.ax = 0xFF7F;  // everything but DCD
  });
  EXPECT_FALSE(FossilDetect());
  EXPECT_EQ(FossilPeek(), 0x0041);
  EXPECT_EQ(FossilReceive(), 0x42);
  EXPECT_FALSE(CarrierPresent());
}

TEST_F(FossilTest, LocalModeMakesNoDriverCallAtAll) {
  State().Local = true;
  State().Port = 0;
  EXPECT_FALSE(FossilDetect());
  FossilReinit();
  FossilDeinit();
  FossilTransmit('a');
  EXPECT_EQ(FossilReceive(), 0);
  EXPECT_EQ(FossilPeek(), 0xFFFF);
  EXPECT_FALSE(CarrierPresent());
  FossilSetDtr(false);
  FossilFlushOutput();
  HangUp();
  EXPECT_TRUE(recorder_.CallsOf(pc::kFossilInterrupt).empty());
}

TEST_F(FossilTest, PauseAsksForMicrosecondsThenReleasesTheSlice) {
  Pause(30);
  Pause(0);
  Pause(65535);  // the product needs the high word
  EXPECT_EQ(Pauses(), (std::vector<uint32_t>{300'000, 0, 655'350'000}));
}

TEST_F(FossilTest, TimeSliceReleaseForEachMultitasker) {
  struct Case {
    MultitaskerKind kind;
    uint8_t number;  // 0: no release call
    uint16_t ax;
  };
  const Case cases[] = {
      {MultitaskerKind::kNone, 0, 0},
      {MultitaskerKind::kWindows, 0, 0},
      {MultitaskerKind::kOs2, pc::kMultiplexInterrupt, 0x1680},
      {MultitaskerKind::kTopView, pc::kSystemInterrupt, 0x1000},
      {MultitaskerKind::kDesqView, pc::kSystemInterrupt, 0x1000},
  };
  for (const Case& c : cases) {
    State().Multitasker = c.kind;
    recorder_.Clear();
    Pause(0);  // a zero-length wait still releases the slice
    std::vector<CallRecorder::Call> calls = recorder_.Calls();
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].in.ah(), 0x86);
    if (c.number == 0) {
      EXPECT_EQ(calls.size(), 1u) << int(c.kind);
    } else {
      ASSERT_EQ(calls.size(), 2u) << int(c.kind);
      EXPECT_EQ(calls[1].number, c.number);
      EXPECT_EQ(calls[1].in.ax, c.ax);
    }
  }
}

TEST_F(FossilTest, FlushLocalKeysReadsNothing) {
  FlushLocalKeys();
  ASSERT_EQ(recorder_.Calls().size(), 1u);
  EXPECT_EQ(recorder_.Calls()[0].number, pc::kDosInterrupt);
  EXPECT_EQ(recorder_.Calls()[0].in.ax, 0x0C02);
}

TEST_F(FossilTest, ModemThatFollowsDtrGetsNoCommands) {
  modem_.follows_dtr = true;
  EXPECT_TRUE(HangUp());
  EXPECT_EQ(door_output, "");
  EXPECT_EQ(Pauses(), (std::vector<uint32_t>{300'000}));
  // Flush, flush keys, DTR off, pause, DTR on, in this order.
  std::vector<std::string> order;
  for (const auto& call : recorder_.Calls()) {
    if (call.number == pc::kFossilInterrupt && call.in.ah() == 0x08) order.push_back("flush");
    if (call.number == pc::kDosInterrupt) order.push_back("keys");
    if (call.number == pc::kFossilInterrupt && call.in.ah() == 0x06) {
      order.push_back(call.in.al() ? "dtr on" : "dtr off");
    }
    if (call.number == pc::kSystemInterrupt && call.in.ah() == 0x86) order.push_back("pause");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"flush", "keys", "dtr off", "pause", "dtr on"}));
}

TEST_F(FossilTest, ModemThatNeverDropsGetsSevenAttempts) {
  modem_.follows_dtr = false;
  EXPECT_FALSE(HangUp());
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += "+++ATH0\r\n";
  EXPECT_EQ(door_output, seven);
  std::vector<uint32_t> expected = {300'000};
  for (int i = 0; i < 7; ++i) {
    expected.insert(expected.end(), {500'000, 1'500'000, 1'500'000});
  }
  EXPECT_EQ(Pauses(), expected);
}

TEST_F(FossilTest, CarrierBackBetweenAttemptsCountsOnFromFour) {
  // Status answers: after DTR, then per attempt "end of attempt" and "loop
  // test". The first attempt ends without carrier, which comes back for the
  // loop test; from then on it never drops: attempts 4 to 7 follow.
  modem_.carrier_script = {true, false, true, true};
  EXPECT_FALSE(HangUp());
  EXPECT_EQ(door_output.size(), 5 * std::string("+++ATH0\r\n").size());  // attempts 1, 4-7
}

TEST_F(FossilTest, CarrierGoneAfterAnAttemptEndsTheHangUp) {
  modem_.carrier_script = {true, true, true, false};  // second attempt ends it
  EXPECT_TRUE(HangUp());
  EXPECT_EQ(door_output, "+++ATH0\r\n+++ATH0\r\n");
  EXPECT_EQ(modem_.sent, "");  // the door's output sends; HangUp itself does not
}

TEST_F(FossilTest, WithoutAnOutputHookTheCommandsGoToTheDriver) {
  State().Hooks.hang_up_output = nullptr;
  EXPECT_FALSE(HangUp());
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += "+++ATH0\r\n";
  EXPECT_EQ(modem_.sent, seven);
}

}  // namespace
}  // namespace door
