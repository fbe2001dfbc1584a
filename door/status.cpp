// Stand-ins until the time watch and the status bar arrive: only the status
// row's clear and text placement are real.
#include "door/status.h"

#include "door/door.h"
#include "door/platform/video_memory.h"

namespace door {

void WatchTimeAndCarrier() {}
void AccountTime() {}
void ShowTimeWarning(std::string_view) {}
void SendSeparator() {}
void DrawStatusBar() {}

void PutStatusText(uint8_t column, std::string_view text) {
  const int row = State().ScreenRows;
  if (row < 1 || row > pc::kMaxScreenRows) return;
  for (std::size_t i = 0; i < text.size() && column + i <= pc::kScreenColumns; ++i) {
    pc::Video().Char(int(column + i), row) = uint8_t(text[i]);
  }
}

void ClearStatusRow() {
  const int row = State().ScreenRows;
  if (row < 1 || row > pc::kMaxScreenRows) return;
  for (int column = 1; column <= pc::kScreenColumns; ++column) {
    pc::Video().Char(column, row) = ' ';
    pc::Video().Attr(column, row) = 0x07;
  }
}

}  // namespace door
