#pragma once
// The store's line rules read the plain way, one byte at a time, for tests
// and fuzz targets to hold the reader's block-wise counting and seeking to.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text_file.h"

namespace rt::testing {

// Every line as ReadLine gives it, up to the end or the first Ctrl-Z.
inline std::vector<std::string> PlainLines(std::string_view content) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  auto at_end = [&] { return i == content.size() || content[i] == kCtrlZ; };
  while (!at_end()) {
    std::string line;
    for (; !at_end() && content[i] != '\r'; ++i) {
      if (line.size() < kMaxLineLength) line += content[i];
    }
    if (i < content.size() && content[i] == '\r') {
      ++i;
      if (i < content.size() && content[i] == '\n') ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace rt::testing
