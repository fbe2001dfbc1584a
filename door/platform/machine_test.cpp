#include "door/platform/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

#include "door/platform/interrupts.h"
#include "door/platform/testing/fakes.h"

namespace pc {
namespace {

Registers Ax(uint16_t ax, uint16_t dx = 0) {
  Registers regs;
  regs.ax = ax;
  regs.dx = dx;
  return regs;
}

struct NumberedCall {
  uint8_t number;
  uint16_t ax;
  uint16_t dx;
};

// A call that the machine's service of each number answers by changing AX
// (its multiplex service answers nothing at all).
constexpr NumberedCall kAnsweredCalls[] = {
    {kVideoInterrupt, 0x0F00, 0},   // video mode: 80 columns in AH
    {kFossilInterrupt, 0x0300, 0},  // COM1 status: no line, the transmitter empty
    {kSystemInterrupt, 0xC000, 0},  // unknown function: AH = 86h
    {kDosInterrupt, 0x3000, 0},     // version: 5.0
};

// No main installed the machine: nothing answers, nothing is built.
TEST(Machine, UnservedNumbersLeaveTheRegistersAlone) {
  for (const NumberedCall& call : kAnsweredCalls) {
    Registers regs = Ax(call.ax, call.dx);
    regs.bx = 0x1234;
    Interrupt(call.number, regs);
    EXPECT_EQ(regs.ax, call.ax) << int(call.number);
    EXPECT_EQ(regs.bx, 0x1234) << int(call.number);
    EXPECT_FALSE(regs.carry) << int(call.number);
  }
}

// Installed, the machine answers each number; a service installed over it
// stands in for a scope and then gives the number back.
TEST(Machine, InstalledItAnswersTheFiveNumbers) {
  EXPECT_EXIT(
      {
        InstallLinuxMachine();
        bool ok = true;
        for (const NumberedCall& call : kAnsweredCalls) {
          Registers regs = Ax(call.ax, call.dx);
          Interrupt(call.number, regs);
          if (regs.ax == call.ax) ok = false;
        }
        Registers version = Ax(0x3000);
        Interrupt(kDosInterrupt, version);
        ok = ok && version.ax == 0x0005;
        {
          CallRecorder recorder;
          recorder.Take(kDosInterrupt);
          Registers stood_in = Ax(0x3000);
          Interrupt(kDosInterrupt, stood_in);
          ok = ok && stood_in.ax == 0x3000 && recorder.Calls().size() == 1;
        }
        Registers again = Ax(0x3000);
        Interrupt(kDosInterrupt, again);
        ok = ok && again.ax == 0x0005;
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BiosWait, WaitsThroughInterrupt15hFunction86h) {
  CallRecorder recorder;
  recorder.Take(kSystemInterrupt);
  BiosWait wait;
  wait.Sleep(0x0004'93E0);  // 300000 microseconds: CX high word, DX low word
  ASSERT_EQ(recorder.Calls().size(), 1u);
  const Registers& in = recorder.Calls()[0].in;
  EXPECT_EQ(in.ah(), 0x86);
  EXPECT_EQ(in.cx, 0x0004);
  EXPECT_EQ(in.dx, 0x93E0);
}

}  // namespace
}  // namespace pc
