// Reads arbitrary bytes as a text file line by line and number by number:
// every read makes progress, no line is longer than 255 characters, and no
// Ctrl-Z is ever returned.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  static std::string path = [] {
    std::string p = "/tmp/text-file-fuzz-XXXXXX";
    int fd = mkstemp(p.data());
    close(fd);
    return p;
  }();
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(data, 1, size, f);
  fclose(f);

  for (int mode = 0; mode < 2; ++mode) {
    rt::TextReader reader;
    if (reader.Open(path) != 0) __builtin_trap();
    std::string line;
    std::size_t rounds = 0;
    while (!reader.AtEnd()) {
      if (++rounds > size + 1) __builtin_trap();  // no progress
      if (mode == 0) {
        reader.ReadLine(line);
        if (line.size() > rt::kMaxLineLength) __builtin_trap();
        if (line.find(rt::kCtrlZ) != std::string::npos) __builtin_trap();
      } else {
        (void)reader.ReadNumberLine();
      }
    }
  }
  return 0;
}
