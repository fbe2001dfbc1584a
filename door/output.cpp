#include "door/output.h"

#include "door/ansi_screen.h"
#include "door/door.h"
#include "door/fossil.h"
#include "door/platform/interrupts.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "rumour/colour.h"

namespace door {

namespace {

// Every pair of the table has the text that the builder makes for it.
constexpr bool TableMatchesBuilder() {
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      const std::string_view entry =
          AnsiAttrTable[std::size_t(background)][std::size_t(foreground)];
      if (entry.size() != 10 || entry != BuildAttrText(foreground, background).View()) return false;
    }
  }
  return true;
}
static_assert(TableMatchesBuilder());
static_assert(AnsiAttrTable[0][0] == "\x1b[0;30;40m" && AnsiAttrTable[0][8] == "\x1b[1;30;40m");
static_assert(AnsiAttrTable[1][15] == "\x1b[1;37;44m" && AnsiAttrTable[4][14] == "\x1b[1;33;41m");
static_assert(AnsiAttrTable[7][15] == "\x1b[1;37;47m");

constexpr uint8_t kBell = 7;

void RunWatch() {
  if (const auto watch = State().Hooks.watch) watch();
}

void RedrawStatusBar() {
  if (const auto redraw = State().Hooks.redraw_status_bar) redraw();
}

// The status bar is intact while the first cell of its row holds the marker.
// Before start-up has fixed the row there is no bar to watch.
bool StatusBarOverwritten(const DoorState& state, const pc::VideoMemory& video) {
  const int row = state.ScreenRows;
  if (row < 1 || row > pc::kMaxScreenRows) return false;
  return video.bytes[std::size_t(row - 1) * pc::kBytesPerRow] != kStatusMarker;
}

}  // namespace

void SendWithoutWatch(std::string_view text) {
  AnsiInterpreter& screen = Interpreter();
  pc::TextConsole& console = pc::Console();
  const pc::VideoMemory& video = pc::Video();
  const DoorState& state = State();
  // The carrier is looked at once for the whole text: a line that drops
  // meanwhile receives at most the rest of it.
  const bool to_caller = !state.Local && !text.empty() && CarrierPresent();
  // A driver that takes blocks gets the text at once after the local screen
  // has drawn it; any other gets each byte as soon as it is drawn. A bell
  // pauses the local screen for its tone: what comes before it goes to the
  // caller first, as it would byte by byte.
  const bool by_byte = to_caller && !state.FossilWritesBlocks;
  const bool by_block = to_caller && !by_byte;
  std::size_t unsent = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = uint8_t(text[i]);
    if (StatusBarOverwritten(state, video)) RedrawStatusBar();
    if (by_block && c == kBell && i > unsent) {
      FossilTransmitText(text.substr(unsent, i - unsent));
      unsent = i;
    }
    AnsiPutChar(screen, console, c);
    if (by_byte) FossilTransmit(c);
  }
  if (by_block && unsent < text.size()) FossilTransmitText(text.substr(unsent));
}

void SendString(std::string_view text) {
  RunWatch();
  SendWithoutWatch(text);
}

void SendLine(std::string_view text) {
  RunWatch();
  SendWithoutWatch(text);
  SendWithoutWatch("\n\r");
}

void SendForeground(int16_t colour) {
  if (colour >= 0 && colour <= 15) SendString(rumour::ColourSequence(colour));
}

void SendBackground(int16_t colour) {
  if (colour < 0) return;
  if (colour <= 7) {
    SendString(rumour::BackgroundSequenceTable[std::size_t(colour)]);
    return;
  }
  SendString(kBlinkSequence);
  if (colour - 8 <= 7) SendString(rumour::BackgroundSequenceTable[std::size_t(colour - 8)]);
}

void SendGotoXY(int16_t column, int16_t row) {
  SendString(rumour::PositionSequence(column, row));
}

std::string CursorString(uint8_t column, uint8_t row) {
  return rumour::PositionSequence(column, row);
}

std::string AttrString(int foreground, int background) {
  return std::string(BuildAttrText(foreground, background).View());
}

void SendAttr(int foreground, int background) {
  if (foreground >= 0 && foreground <= 15 && background >= 0 && background <= 7) {
    SendString(AnsiAttrTable[std::size_t(background)][std::size_t(foreground)]);
  } else {
    SendString(BuildAttrText(foreground, background).View());
  }
}

void ClearScreen() {
  SendForeground(7);
  SendString("\x1b[40m\x1b[2J");
  RedrawStatusBar();
  SetLocalCursor(1, 1);
}

void ResetAndClear() {
  SendString("\x1b[0m\x1b[2J");
}

void ClearToEol() {
  SendString("\x1b[K");
}

std::string NumberToText(int32_t value) {
  return std::to_string(value);
}

int LocalCursorColumn() {
  pc::Registers regs;
  regs.set_ah(0x03);
  regs.set_bh(0);
  pc::Interrupt(pc::kVideoInterrupt, regs);
  return regs.dl() + 1;
}

int LocalCursorRow() {
  pc::Registers regs;
  regs.set_ah(0x03);
  regs.set_bh(0);
  pc::Interrupt(pc::kVideoInterrupt, regs);
  return regs.dh() + 1;
}

void GetLocalCursor(int& column, int& row) {
  column = LocalCursorColumn();
  row = LocalCursorRow();
}

void SetLocalCursor(int column, int row) {
  pc::Registers regs;
  regs.set_ah(0x02);
  regs.set_bh(0);
  regs.set_dh(uint8_t(row - 1));
  regs.set_dl(uint8_t(column - 1));
  pc::Interrupt(pc::kVideoInterrupt, regs);
}

}  // namespace door
