// Feeds arbitrary caller input to the cursor report scanner. Rules: every
// byte comes out exactly once, as a key or inside a report, in order; a
// report's numbers fit the digits allowed; nothing is held after Release.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "line/terminal_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  line::CursorReportScanner scanner;
  std::string rebuilt;
  std::string keys;
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t before = keys.size();
    std::optional<line::CursorReport> report = scanner.Feed(data[i], &keys);
    if (keys.size() < before) __builtin_trap();
    if (report) {
      if (report->row < 0 || report->row > 99999 || report->column < 0 || report->column > 99999) {
        __builtin_trap();
      }
      if (scanner.Holding()) __builtin_trap();
      rebuilt += keys;
      keys.clear();
      rebuilt += "\x1b[" + std::to_string(report->row) + ";" + std::to_string(report->column) + "R";
    }
  }
  scanner.Release(&keys);
  if (scanner.Holding()) __builtin_trap();
  rebuilt += keys;
  // Reports come back with their numbers as written, but for leading zeros:
  // without a '0' the input is rebuilt exactly.
  std::string given(reinterpret_cast<const char*>(data), size);
  if (rebuilt.size() > given.size()) __builtin_trap();
  if (given.find('0') == std::string::npos && rebuilt != given) __builtin_trap();
  return 0;
}
