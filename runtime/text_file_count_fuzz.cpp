// Counts arbitrary bytes block by block and picks lines through the index:
// the count and every line picked match a plain reading of the line rules,
// whatever the block size (taken from the first byte, so edges fall
// everywhere).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text_file.h"
#include "runtime/text_file_plain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  static std::string path = [] {
    std::string p = "/tmp/text-file-count-fuzz-XXXXXX";
    int fd = mkstemp(p.data());
    close(fd);
    return p;
  }();
  const std::size_t block_size = std::size_t(data[0] % 80) + 1;
  std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);

  const std::vector<std::string> lines = rt::testing::PlainLines(content);
  rt::LineIndex index;
  {
    rt::TextReader counter(block_size);
    if (counter.Open(path) != 0) __builtin_trap();
    if (counter.CountLines(&index) != lines.size()) __builtin_trap();
    if (!counter.AtEnd() || counter.error() != 0) __builtin_trap();
    // Block k of the index begins at byte k * block_size, up to where the
    // count stopped; an empty file has no block.
    if (index.line_ends_before.empty() != content.empty()) __builtin_trap();
    if (!content.empty() && index.line_ends_before[0] != 0) __builtin_trap();
    if (!content.empty() &&
        (index.line_ends_before.size() - 1) * block_size > index.counted_bytes) {
      __builtin_trap();
    }
  }
  // The first, the last, one past the last, and a spread of lines between.
  std::vector<uint64_t> numbers = {1, lines.size(), lines.size() + 1};
  for (std::size_t i = 1; i < lines.size(); i += lines.size() / 16 + 1) numbers.push_back(i);
  for (uint64_t number : numbers) {
    if (number == 0) continue;
    rt::TextReader picker(block_size);
    if (picker.Open(path) != 0) __builtin_trap();
    picker.SeekLine(number, index);
    std::string line;
    picker.ReadLine(line);
    const std::string& expected = number <= lines.size() ? lines[number - 1] : std::string();
    if (line != expected) __builtin_trap();
  }
  return 0;
}
