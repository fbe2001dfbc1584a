// Feeds the local ANSI interpreter arbitrary bytes. After every byte nothing
// outside the text window has changed, the status row included, the window
// is the text area again and the cursor stands inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "door/ansi_screen.h"
#include "door/platform/interrupts.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"

namespace {

constexpr std::size_t kMaxInput = 4096;

// The bell's tone wait is not the interpreter's: interrupt 15h answers at once.
class NoWait : public pc::Service {
 public:
  void Call(pc::Registers&) override {}
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  // The first byte picks the screen height, 25 to 50 rows.
  const int rows = 25 + data[0] % 26;
  ++data;
  --size;

  pc::VideoMemory& video = pc::Video();
  for (std::size_t i = 0; i < pc::kVideoBytes; ++i) video.bytes[i] = uint8_t(i * 7 + 3);
  static NoWait no_wait;
  static pc::ScopedService no_tone_wait(pc::kSystemInterrupt, &no_wait);
  pc::TextConsole& console = pc::Console();
  console.SetWindow(1, rows - 1);
  console.SetTextColour(7);
  console.SetBackground(0);
  door::AnsiInit();
  door::Screen().AnsiRows = uint8_t(rows);

  static uint8_t outside[pc::kVideoBytes];
  const std::size_t window_end = std::size_t(rows - 1) * pc::kBytesPerRow;
  const std::size_t outside_size = pc::kVideoBytes - window_end;
  std::memcpy(outside, video.bytes + window_end, outside_size);

  for (std::size_t i = 0; i < size; ++i) {
    door::AnsiPutChar(data[i]);
    Check(std::memcmp(outside, video.bytes + window_end, outside_size) == 0);
    Check(console.WindowTop() == 1 && console.WindowBottom() == rows - 1);
    Check(console.ScreenCursorRow() >= 0 && console.ScreenCursorRow() <= rows - 2);
    Check(console.ScreenCursorColumn() >= 0 && console.ScreenCursorColumn() < pc::kScreenColumns);
    Check(door::Screen().PendingSequence.Length() < std::size_t(rows));
  }
  return 0;
}
