#include "door/sysop_keys.h"

#include <algorithm>
#include <string>

#include "door/chat.h"
#include "door/drop_files.h"
#include "door/exit.h"
#include "door/fossil.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/platform/interrupts.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "door/status.h"

namespace door {

namespace {

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kPlainAttr = 0x07;
// Below this much free memory the shell is not started.
constexpr uint16_t kShellMemoryParagraphs = 4096 / 16;

// The colour change from `previous` to `attr` as the repaint sends it.
void SendColourChange(uint8_t previous, uint8_t attr) {
  const int foreground = attr % 16;
  const int background = attr / 16;
  if (previous / 16 == 0 && background == 0) {
    SetForeground(int16_t(attr));
  } else if (previous % 16 == foreground) {
    SetBackground(int16_t(background));
  } else if (background < 8) {
    SendAttr(foreground, background);
  } else {
    SetForeground(int16_t(foreground));
    SetBackground(int16_t(background));
  }
}

// A cell is in use when it shows a character or a background.
bool CellInUse(const ScreenSnapshot& snapshot, int column, int row) {
  const std::size_t offset = pc::VideoMemory::Offset(column, row);
  return snapshot.cells[offset] != kBlank || snapshot.cells[offset + 1] / 16 != 0;
}

// The last column from 1 to 79 in use on the row, 0 when none is.
int LastUsedColumn(const ScreenSnapshot& snapshot, int row) {
  for (int column = pc::kScreenColumns - 1; column >= 1; --column) {
    if (CellInUse(snapshot, column, row)) return column;
  }
  return 0;
}

pc::Registers Dos(uint16_t ax) {
  pc::Registers regs;
  regs.ax = ax;
  return regs;
}

void ToggleStatusMode() {
  DoorState& state = State();
  ++state.StatusMode;
  if (state.StatusMode > state.StatusModeCount) state.StatusMode = 1;
  DrawStatusBar();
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
  if (state.WatchSuspended) return;
  state.WatchSuspended = true;
  SaveScreen(state.PopupSnapshot);
  DosShell("");
  // Whatever the shell left on the screen goes.
  pc::Console().ClearWindow();
  for (int row = 1; row <= pc::kMaxScreenRows; ++row) {
    for (int column = 1; column <= pc::kScreenColumns; ++column) {
      pc::Video().Char(column, row) = kBlank;
      pc::Video().Attr(column, row) = kPlainAttr;
    }
  }
  RepaintScreen(state.PopupSnapshot);
  state.WatchSuspended = false;
  FlushLocalKeys();
}

void MoreTime() {
  DoorState& state = State();
  const uint16_t left = state.ExitInfo.MinutesLeft();
  if (left >= kMostMinutes) return;
  state.StatusMode = 1;
  state.ExitInfo.SetMinutesLeft(uint16_t(left + 1));
  state.ExitInfo.SetMinutesUsed(int16_t(state.ExitInfo.MinutesUsed() - 1));
  DrawStatusBar();
}

void LessTime() {
  DoorState& state = State();
  const uint16_t left = state.ExitInfo.MinutesLeft();
  if (left == 0) return;
  state.StatusMode = 1;
  state.ExitInfo.SetMinutesLeft(uint16_t(left - 1));
  state.ExitInfo.SetMinutesUsed(int16_t(state.ExitInfo.MinutesUsed() + 1));
  DrawStatusBar();
}

void HangUpAndEnd() {
  DoorState& state = State();
  if (state.Local) EndDoor();
  if (HangUp()) EndDoor();
  state.WatchSuspended = false;
}

void RunCommand(uint8_t code) {
  if (code == kScanF1) {
    ToggleStatusMode();
    return;
  }
  // The hang-up keeps the watch out from before the flush on.
  if (code == kScanF10) State().WatchSuspended = true;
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

uint8_t ReadLocalKey() {
  const uint8_t byte = LocalReadByte();
  if (byte != 0) return byte == 0xff ? 0 : byte;
  if (!LocalKeyWaiting()) return 0;

  uint8_t code = LocalReadByte();
  if (code == kScanAltC) code = kScanF2;
  if (code == kScanAltJ) code = kScanF3;
  if (code == kScanAltH) code = kScanF10;

  const uint8_t key = ScanCodeKey(code);
  if (key != kNoKey) return key;
  if (code >= kScanF1 && code <= kScanF10) RunCommand(code);
  return 0;
}

void SaveScreen(ScreenSnapshot& snapshot) {
  int column = 1;
  int row = 1;
  GetLocalCursor(column, row);
  snapshot.cursor_column = uint8_t(column);
  snapshot.cursor_row = uint8_t(row);

  const int rows = State().ScreenRows;
  for (int r = 1; r < rows && r <= pc::kMaxScreenRows; ++r) {
    const std::size_t offset = pc::VideoMemory::Offset(1, r);
    std::copy_n(&pc::Video().bytes[offset], pc::kBytesPerRow, &snapshot.cells[offset]);
  }
  // The console colours every character it draws with this attribute.
  snapshot.colour = pc::Console().Attribute();
  SetLocalCursor(column, row);
}

void RepaintScreen(const ScreenSnapshot& snapshot) {
  ClearScreen();
  SendGotoXY(1, 1);
  uint8_t colour = kPlainAttr;
  SetForeground(kPlainAttr);

  const int last_row = State().ScreenRows - 1;
  for (int row = 1; row <= last_row && row <= pc::kMaxScreenRows; ++row) {
    const int last = LastUsedColumn(snapshot, row);
    for (int column = 1; column <= last; ++column) {
      const std::size_t offset = pc::VideoMemory::Offset(column, row);
      const uint8_t attr = snapshot.cells[offset + 1];
      if (attr != colour) {
        const uint8_t previous = colour;
        colour = attr;
        SendColourChange(previous, attr);
      }
      const char character = char(snapshot.cells[offset]);
      SendString(std::string_view(&character, 1));
    }
    if (row != last_row) SendLine("");
  }

  SendGotoXY(snapshot.cursor_column, snapshot.cursor_row);
  const uint8_t attr = snapshot.colour;
  if (attr / 16 < 8) {
    SendAttr(attr % 16, attr / 16);
  } else {
    SetForeground(int16_t(attr % 16));
    SetBackground(int16_t(attr / 16));
  }
}

void DosShell(std::string_view command) {
  pc::Registers directory = Dos(0x4700);  // current drive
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
    SetForeground(15);
    SendString(kShellNotice);
    SendGotoXY(1, 2);
    SetForeground(8);
    SendSeparator();
    pc::Console().SetTextColour(7);
    ClearStatusRow();
    Pause(20);
  }

  // The largest free block (function 48h with an impossible size) tells how
  // much memory is free; the program's block is then shrunk to what it uses.
  pc::Registers free_memory = Dos(0x4800);
  free_memory.bx = 0xffff;
  pc::Interrupt(pc::kDosInterrupt, free_memory);
  const bool enough = !free_memory.carry || free_memory.bx >= kShellMemoryParagraphs;
  pc::Registers shrink = Dos(0x4a00);
  if (enough) pc::Interrupt(pc::kDosInterrupt, shrink);

  if (enough && !shrink.carry) {
    WriteBackDropFile();
    pc::Registers exec = Dos(0x4b00);
    // An empty program path runs the command interpreter.
    exec.parameters = tail;
    pc::Interrupt(pc::kDosInterrupt, exec);
    pc::Registers grow = Dos(0x4a00);
    pc::Interrupt(pc::kDosInterrupt, grow);
  }

  FossilReinit();
  if (have_directory) {
    pc::Registers back = Dos(0x3b00);
    back.buffer = remembered;
    pc::Interrupt(pc::kDosInterrupt, back);
  }
}

void InstallSysopControls() {
  SetWatchHook(WatchTimeAndCarrier);
  SetStatusBarHook(DrawStatusBar);
  SetLocalKeyHandler(ReadLocalKey);
}

}  // namespace door
