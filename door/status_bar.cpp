/*
 * Paints the last screen row straight into video memory, so none of it goes out to the caller.
 * Each redraw blanks the whole row and rebuilds it from the door state, so a damaged bar is
 * repaired by drawing it again. The mode functions only change StatusMode and leave the painting
 * to DrawStatusBar.
 */
#include "door/status_bar.h"

#include <string>

#include "door/door.h"
#include "door/output.h"
#include "door/platform/video_memory.h"

namespace door {

namespace {

// Guards the video memory writes: with a row count out of range the bar is not drawn at all.
bool StatusRowValid() {
  const int row = State().ScreenRows;
  return row >= 1 && row <= pc::kMaxScreenRows;
}

std::string RightBlock() {
  const DoorState& state = State();
  std::string block = "sec:" + NumberToText(state.ExitInfo.SecurityLevel());
  block += "  baud:";
  block += state.ExitInfo.Baud() == 0 ? std::string("local") : NumberToText(state.ExitInfo.Baud());
  block += "  node:" + NumberToText(state.Node);
  block += "  time:" + NumberToText(state.ExitInfo.MinutesLeft());
  return block;
}

}  // namespace

void DrawStatusBar() {
  DoorState& state = State();
  if (!StatusRowValid()) return;
  int column = 1;
  int row = 1;
  GetLocalCursor(column, row);

  const int status_row = state.ScreenRows;
  for (int c = 1; c <= pc::kScreenColumns; ++c) {
    pc::Video().Char(c, status_row) = ' ';
    pc::Video().Attr(c, status_row) = kStatusTextAttr;
  }
  pc::Video().Char(1, status_row) = kStatusMarker;
  pc::Video().Attr(1, status_row) = kStatusMarkerAttr;

  if (state.StatusMode == 1) {
    PutStatusText(2, state.ExitInfo.UserName() + " of " + state.ExitInfo.UserLocation());
    // Cuts a long name and place at column 37: 35 + 4 + 25 characters from column 2 would reach
    // column 65.
    PutStatusText(38, std::string(42, ' '));
    const std::string block = RightBlock();
    // A block of 35 characters starts at 80 - 35 = 45 and ends on column 79; column 80 stays
    // blank.
    PutStatusText(uint8_t(80 - block.size()), block);
  } else if (state.StatusMode > 1 && std::size_t(state.StatusMode) < state.StatusModeText.size()) {
    PutStatusText(2, state.StatusModeText[std::size_t(state.StatusMode)]);
  }

  SetLocalCursor(column, row);
}

void PutStatusText(uint8_t column, std::string_view text) {
  if (!StatusRowValid() || column < 1) return;
  const int row = State().ScreenRows;
  for (std::size_t i = 0; i < text.size() && column + i <= std::size_t(pc::kScreenColumns); ++i) {
    pc::Video().Char(int(column + i), row) = uint8_t(text[i]);
  }
}

void ClearStatusRow() {
  if (!StatusRowValid()) return;
  const int row = State().ScreenRows;
  for (int column = 1; column <= pc::kScreenColumns; ++column) {
    pc::Video().Char(column, row) = ' ';
    pc::Video().Attr(column, row) = 0x07;
  }
}

void NextStatusMode() {
  DoorState& state = State();
  ++state.StatusMode;
  if (state.StatusMode > state.StatusModeCount) state.StatusMode = 1;
  DrawStatusBar();
}

void ShowCallerStatus() {
  State().StatusMode = 1;
  DrawStatusBar();
}

}  // namespace door
