// Feeds arbitrary caller bytes through the telnet filter.
#include <cstddef>
#include <cstdint>

#include "line/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  line::TelnetInput filter;
  std::size_t out = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (filter.Feed(data[i])) ++out;
  }
  if (out > size) __builtin_trap();
  return 0;
}
