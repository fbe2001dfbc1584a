#include "door/sysop_keys.h"

#include <string>

#include "door/chat.h"
#include "door/door.h"
#include "door/drop_files.h"
#include "door/exit.h"
#include "door/fossil.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/platform/interrupts.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "door/separator.h"
#include "door/snapshot.h"
#include "door/status_bar.h"
#include "door/watch.h"

namespace door {

namespace {

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kPlainAttr = 0x07;
// Below this much free memory the shell is not started.
constexpr uint16_t kShellMemoryParagraphs = 4096 / 16;

// Registers all zero but AX, for a DOS call: it only builds them.
pc::Registers RegistersWithAx(uint16_t ax) {
  pc::Registers regs;
  regs.ax = ax;
  return regs;
}

void Chat() {
  DoorState& state = State();
  if (state.InChat) return;
  SaveScreen(state.ChatSnapshot);
  SysopChat();
  RepaintScreen(state.ChatSnapshot);
}

void Shell() {
  DoorState& state = State();
  if (WatchSuspended()) return;
  SuspendWatch();
  SaveScreen(state.ShellSnapshot);
  DosShell("");
  // Whatever the shell left on the screen goes.
  pc::Console().ClearWindow();
  for (int row = 1; row <= pc::kMaxScreenRows; ++row) {
    for (int column = 1; column <= pc::kScreenColumns; ++column) {
      pc::Video().Char(column, row) = kBlank;
      pc::Video().Attr(column, row) = kPlainAttr;
    }
  }
  RepaintScreen(state.ShellSnapshot);
  ResumeWatch();
  FlushLocalKeys();
}

void MoreTime() {
  if (AddMinute()) ShowCallerStatus();
}

void LessTime() {
  if (TakeMinute()) ShowCallerStatus();
}

void HangUpAndEnd() {
  DoorState& state = State();
  if (state.Local) EndDoor();
  if (HangUp()) EndDoor();
  ResumeWatch();
}

void RunCommand(uint8_t code) {
  if (code == kScanF1) {
    NextStatusMode();
    return;
  }
  // The hang-up keeps the watch out from before the flush on.
  if (code == kScanF10) SuspendWatch();
  FlushLocalKeys();
  switch (code) {
    case kScanF2:
      Chat();
      break;
    case kScanF3:
      Shell();
      break;
    case kScanF7:
      MoreTime();
      break;
    case kScanF8:
      LessTime();
      break;
    case kScanF9:
      EndDoor();
    case kScanF10:
      HangUpAndEnd();
      break;
    default:  // F4 to F6
      break;
  }
}

}  // namespace

uint8_t ReadLocalKeyOrRunCommand() {
  const uint8_t byte = LocalReadByte();
  if (byte != 0) return byte;
  if (!PollLocalKeyThenWatch()) return 0;

  uint8_t code = LocalReadByte();
  if (code == kScanAltC) code = kScanF2;
  if (code == kScanAltJ) code = kScanF3;
  if (code == kScanAltH) code = kScanF10;

  const uint8_t key = ScanCodeKey(code);
  if (key != kNoEditKey) return key;
  if (code >= kScanF1 && code <= kScanF10) RunCommand(code);
  return 0;
}

void DosShell(std::string_view command) {
  pc::Registers directory = RegistersWithAx(0x4700);  // current drive
  pc::Interrupt(pc::kDosInterrupt, directory);
  const bool have_directory = !directory.carry;
  const std::string remembered = directory.buffer;

  ClearScreen();
  std::string tail;
  if (!command.empty()) {
    tail = "/C";
    tail += command;
  } else {
    SendGotoXY(int16_t(40 - int(kShellNotice.size() / 2)), 1);
    SendForeground(15);
    SendString(kShellNotice);
    SendGotoXY(1, 2);
    SendForeground(8);
    SendSeparator();
    pc::Console().SetTextColour(7);
    ClearStatusRow();
    Pause(20);
    // The shell starts on a clean screen of the sysop's, its prompt at the
    // top; the caller keeps the notice.
    pc::Console().ClearWindow();
  }

  // The largest free block (function 48h with an impossible size) tells how
  // much memory is free; the program's block is then shrunk to what it uses.
  pc::Registers free_memory = RegistersWithAx(0x4800);
  free_memory.bx = 0xffff;
  pc::Interrupt(pc::kDosInterrupt, free_memory);
  const bool enough = !free_memory.carry || free_memory.bx >= kShellMemoryParagraphs;
  pc::Registers shrink = RegistersWithAx(0x4a00);
  if (enough) pc::Interrupt(pc::kDosInterrupt, shrink);

  if (enough && !shrink.carry) {
    ClearBarReleasePortWriteBackRecord();
    pc::Registers exec = RegistersWithAx(0x4b00);
    // An empty program path runs the command interpreter.
    exec.parameters = tail;
    pc::Interrupt(pc::kDosInterrupt, exec);
    pc::Registers grow = RegistersWithAx(0x4a00);
    pc::Interrupt(pc::kDosInterrupt, grow);
  }

  FossilReinit();
  if (have_directory) {
    pc::Registers back = RegistersWithAx(0x3b00);
    back.buffer = remembered;
    pc::Interrupt(pc::kDosInterrupt, back);
  }
}

}  // namespace door
