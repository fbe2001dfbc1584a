// Whatever the caller sends, each key read takes at least one byte off the
// line and gives a key code; the decoding never runs away.
#include <cstddef>
#include <cstdint>

#include "door/door.h"
#include "door/keys.h"
#include "door/test_pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  door::testing::TestPc machine;
  door::ResetState();
  door::State().ScreenRows = 25;
  door::State().WatchSuspended = true;
  machine.Send(std::string_view(reinterpret_cast<const char*>(data), size));
  while (!machine.remote.empty()) {
    const std::size_t before = machine.remote.size();
    (void)door::WaitKey();
    if (machine.remote.size() >= before) __builtin_trap();
  }
  return 0;
}
