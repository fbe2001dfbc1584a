// Checks arbitrary bytes as a store: the count is the pickers' count, the
// bad lines come in order among the store's lines, each says what is wrong
// with it, a line of printable bytes and CR LF is never named, and the bytes
// fed in two pieces give the same findings as fed whole. The first byte
// chooses where the pieces part.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "rumour/store_check.h"
#include "runtime/fuzz_support.h"
#include "runtime/store_lines.h"

using rt::fuzz::Check;

namespace {

bool Same(const rumour::BadStoreLine& a, const rumour::BadStoreLine& b) {
  return a.number == b.number && a.nul == b.nul && a.control == b.control && a.length == b.length &&
         a.too_long == b.too_long && a.no_line_end == b.no_line_end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0 || size > 16384) return 0;
  const std::string_view store(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t part = data[0] * store.size() / 255;

  rumour::StoreChecker whole;
  whole.Take(store);
  whole.Finish();
  rumour::StoreChecker pieces;
  pieces.Take(store.substr(0, part));
  pieces.Take(store.substr(part));
  pieces.Finish();

  rt::StoreLineSplitter splitter;
  for (char c : store) splitter.Take(uint8_t(c));
  Check(whole.lines() == splitter.lines());
  Check(pieces.lines() == whole.lines());
  Check(pieces.bad_lines().size() == whole.bad_lines().size());
  uint64_t previous = 0;
  for (std::size_t i = 0; i < whole.bad_lines().size(); ++i) {
    const rumour::BadStoreLine& line = whole.bad_lines()[i];
    Check(Same(line, pieces.bad_lines()[i]));
    Check(line.number > previous && line.number <= whole.lines());
    previous = line.number;
    Check(!rumour::DescribeBadLine(line).empty());
  }

  // The store's own lines: printable bytes and CR LF, as every writer writes.
  bool clean = true;
  std::size_t length = 0;
  for (std::size_t i = 0; i < store.size() && store[i] != '\x1a'; ++i) {
    const uint8_t byte = uint8_t(store[i]);
    if (byte == '\r' && i + 1 < store.size() && store[i + 1] == '\n' && length > 0) {
      ++i;
      length = 0;
      continue;
    }
    if (byte < 0x20 || byte == 0x7f || ++length > 255) clean = false;
  }
  if (length > 0) clean = false;
  if (clean) Check(whole.bad_lines().empty());
  return 0;
}
