// Any text reads as a number or as none, and a number read round-trips.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 256) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = rt::ParseNumber(text);
  // Whatever was read, its decimal form reads back as the same value.
  if (value && rt::ParseNumber(std::to_string(*value)) != value) __builtin_trap();
  return 0;
}
