// Feeds arbitrary terminal bytes to the key decoder, with timeouts between
// chunks, and checks that extended keys always come in pairs.
#include <cstddef>
#include <cstdint>

#include "door/platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  pc::KeyDecoder decoder;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFE) {
      decoder.Timeout();
    } else {
      decoder.Feed(data[i]);
    }
    while (decoder.HasKey()) {
      if (decoder.TakeKey() == 0 && !decoder.HasKey()) __builtin_trap();
      if (decoder.HasKey()) decoder.TakeKey();
    }
  }
  decoder.Timeout();
  return 0;
}
