// pcterm: the emulated PC's screen and keyboard on their own, for trying the
// terminal by hand and for the whole-program tests. Draws a test card, then
// shows each DOS key byte typed (and appends it to the file named by the
// first argument, when given) until "q"; "s" runs a shell command, "b" rings
// the bell. With "--caller SETTING" it also
// opens the caller's line on COM1 and echoes what the caller types.
#include <cstdio>
#include <cstring>
#include <string>

#include "door/platform/interrupts.h"
#include "door/platform/machine.h"
#include "door/platform/terminal.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "runtime/program.h"
#include "runtime/program_end.h"

namespace {

bool KeyWaiting() {
  pc::Registers regs;
  regs.set_ah(0x0B);
  pc::Interrupt(pc::kDosInterrupt, regs);
  return regs.al() != 0;
}

uint8_t ReadKey() {
  pc::Registers regs;
  regs.set_ah(0x08);
  pc::Interrupt(pc::kDosInterrupt, regs);
  return regs.al();
}

uint16_t Fossil(uint8_t ah, uint8_t al = 0) {
  pc::Registers regs;
  regs.set_ah(ah);
  regs.set_al(al);
  pc::Interrupt(pc::kFossilInterrupt, regs);
  return regs.ax;
}

void TestCard(pc::TextConsole& console) {
  console.SetWindow(1, pc::Mode().rows);
  console.SetBackground(0);
  console.ClearWindow();
  for (int colour = 0; colour < 16; ++colour) {
    console.SetTextColour(colour);
    console.Write("\xdb\xdb");
  }
  console.SetTextColour(14 + 16);
  console.SetBackground(1);
  console.Write(" blink ");
  console.SetTextColour(7);
  console.SetBackground(0);
  console.Write("\r\n\xc9\xcd\xcd\xbb \x01\x02\x03 \xe9 \xfe \xb0\xb1\xb2 rows=");
  console.Write(std::to_string(pc::Mode().rows));
  console.Write("\r\nkeys:");
}

}  // namespace

int main(int argc, char** argv) {
  std::FILE* log = nullptr;
  const char* caller = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--caller") == 0 && i + 1 < argc) {
      caller = argv[++i];
    } else {
      log = std::fopen(argv[i], "a");
    }
  }
  if (caller != nullptr) setenv("FOSSIL_COM1", caller, 1);
  // The end first, so every way out finds what to put back.
  rt::InstallEnd({.exit_steps = {pc::FlushLinesAtExit, pc::EndTerminal, pc::EndConsole},
                  .note_end_signals = true,
                  .guard_crashes = true,
                  .ignore_broken_pipe = true});
  pc::InstallLinuxMachine();
  pc::StartTerminal();
  pc::TextConsole& console = pc::Console();
  TestCard(console);
  bool line = false;
  if (caller != nullptr) {
    line = Fossil(0x04) == 0x1954;
    console.Write(line ? " line:up" : " line:none");
    if (!line) {
      pc::MirrorToStderr("no line\r\n");
      rt::Halt(1);
    }
  }
  for (;;) {
    if (rt::EndOfCallRequested()) rt::Halt(0);  // SIGTERM, or the terminal hung up
    if (KeyWaiting()) {
      uint8_t key = ReadKey();
      char text[8];
      std::snprintf(text, sizeof text, " %02X", key);
      console.Write(text);
      if (log != nullptr) {
        std::fprintf(log, "%02X\n", key);
        std::fflush(log);
      }
      if (key == 'q') rt::Halt(0);
      if (key == 's') {  // a DOS shell command, the terminal handed over
        pc::Registers regs;
        regs.ax = 0x4B00;
        regs.parameters = "/C printf 'in the shell\\n'; read answer; exit 4";
        pc::Interrupt(pc::kDosInterrupt, regs);
        pc::Registers code;
        code.ax = 0x4D00;
        pc::Interrupt(pc::kDosInterrupt, code);
        console.Write(regs.carry ? " shell:failed" : " shell:" + std::to_string(code.al()));
      }
      if (key == 'b') console.Bell();
    }
    if (line && (Fossil(0x03) & 0x80) == 0) rt::Halt(3);  // the caller is gone
    if (line && Fossil(0x0C) != 0xFFFF) {
      uint8_t byte = uint8_t(Fossil(0x02));
      Fossil(0x01, byte);
      if (byte == 'q') rt::Halt(0);
    }
  }
}
