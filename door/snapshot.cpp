/*
 * Copies the screen rows above the last one out of video memory, with the cursor and the console's
 * colour, and later replays them as output. The repaint clears the screen, then walks the cells in
 * reading order and sends a colour change only where the attribute differs from the one last sent.
 * A snapshot has to be filled by SaveScreen before RepaintScreen reads it.
 */
#include "door/snapshot.h"

#include <algorithm>
#include <string_view>

#include "door/output.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"

namespace door {

namespace {

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kPlainAttr = 0x07;

// The colour change from `previous` to `attr` as the repaint sends it.
void SendColourChange(uint8_t previous, uint8_t attr) {
  const int foreground = attr % 16;
  const int background = attr / 16;
  // With no background before or after, the attribute is itself the foreground number, 0 to 15.
  if (previous / 16 == 0 && background == 0) {
    SendForeground(int16_t(attr));
  } else if (previous % 16 == foreground) {
    SendBackground(int16_t(background));
  } else if (background < 8) {
    SendAttr(foreground, background);
  } else {
    // Backgrounds 8 to 15 go out in two steps: from 0x07 to 0xcf sends foreground 15, then
    // background 12.
    SendForeground(int16_t(foreground));
    SendBackground(int16_t(background));
  }
}

// A cell is in use when it shows a character or a background.
bool CellInUse(const ScreenSnapshot& snapshot, int column, int row) {
  const std::size_t offset = pc::VideoMemory::Offset(column, row);
  // A space on 0x07 is unused, but on 0x17 it shows background 1 and has to be drawn.
  return snapshot.cells[offset] != kBlank || snapshot.cells[offset + 1] / 16 != 0;
}

// The last column from 1 to 79 in use on the row, 0 when none is.
int LastUsedColumn(const ScreenSnapshot& snapshot, int row) {
  // Column 80 is left out, since a character there would wrap the console to the next row ahead of
  // the row's own line end.
  for (int column = pc::kScreenColumns - 1; column >= 1; --column) {
    if (CellInUse(snapshot, column, row)) return column;
  }
  return 0;
}

}  // namespace

void SaveScreen(ScreenSnapshot& snapshot) {
  int column = 1;
  int row = 1;
  GetLocalCursor(column, row);
  snapshot.cursor_column = uint8_t(column);
  snapshot.cursor_row = uint8_t(row);

  const int rows = State().ScreenRows;
  // With 25 rows this copies 1 to 24; the second bound keeps the offset inside the video memory.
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
  // Must match the foreground sent next, as cells already in this colour get no sequence.
  uint8_t colour = kPlainAttr;
  SendForeground(kPlainAttr);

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
    // A line end on the last row would scroll the window and push the first row out.
    if (row != last_row) SendLine("");
  }

  // Comes after the drawing, which moves the cursor.
  SendGotoXY(snapshot.cursor_column, snapshot.cursor_row);
  const uint8_t attr = snapshot.colour;
  if (attr / 16 < 8) {
    SendAttr(attr % 16, attr / 16);
  } else {
    SendForeground(int16_t(attr % 16));
    SendBackground(int16_t(attr / 16));
  }
}

}  // namespace door
