// Whatever the caller sends, the door's polls take it all: each poll
// decodes a bounded share of the bytes or lets a sequence's pause run, so
// the reading never runs away and never stalls with bytes left; no more
// keys come out than bytes went in.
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
  machine.clock_step = 1;
  machine.Send(std::string_view(reinterpret_cast<const char*>(data), size));
  const line::KeyDecoder& decoder = door::State().CallerKeys;
  std::size_t keys = 0;
  std::size_t polls = 0;
  while (!machine.remote.empty() || decoder.Pending() || decoder.HasKey()) {
    if (door::PollRemoteKeyThenWatch()) {
      (void)door::RemoteReadKey();
      ++keys;
    }
    if (++polls > 30 * (size + 2)) __builtin_trap();
  }
  if (keys > size) __builtin_trap();
  return 0;
}
