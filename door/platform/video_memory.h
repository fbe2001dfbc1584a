#pragma once
// The PC's colour text video memory: 80 x 50 cells of character byte and
// attribute byte, 160 bytes a line, read and written directly by the status
// bar, the snapshots and the exit screens.

#include <cstddef>
#include <cstdint>

namespace pc {

inline constexpr int kScreenColumns = 80;
inline constexpr int kMaxScreenRows = 50;
inline constexpr int kBytesPerRow = kScreenColumns * 2;
inline constexpr std::size_t kVideoBytes = std::size_t{kMaxScreenRows} * kBytesPerRow;
static_assert(kVideoBytes == 8000);

struct VideoMemory {
  uint8_t bytes[kVideoBytes] = {};

  // 1-based column and row, as the door counts them.
  uint8_t& Char(int column, int row) { return bytes[Offset(column, row)]; }
  uint8_t& Attr(int column, int row) { return bytes[Offset(column, row) + 1]; }
  static constexpr std::size_t Offset(int column, int row) {
    return std::size_t(row - 1) * kBytesPerRow + std::size_t(column - 1) * 2;
  }
};

// The current text mode: 80 columns and 25 to 50 rows (the sysop's terminal
// height; 25 when headless).
struct VideoMode {
  int columns = kScreenColumns;
  int rows = 25;
};

// The one screen of the machine.
VideoMemory& Video();
VideoMode& Mode();

}  // namespace pc
