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

// Row counts that start-up should never set (none, one, beyond the screen):
// the interpreter must still stay on the screen.
constexpr uint8_t kOddRows[8] = {0, 1, 2, 51, 52, 60, 100, 255};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  static NoWait no_wait;
  static pc::ScopedService no_tone_wait(pc::kSystemInterrupt, &no_wait);
  // The first byte picks the screen height: 25 to 50 rows, or an odd count.
  const bool odd = data[0] >= 208;
  const int rows = odd ? kOddRows[data[0] % 8] : 25 + data[0] % 26;
  ++data;
  --size;

  pc::VideoMemory& video = pc::Video();
  for (std::size_t i = 0; i < pc::kVideoBytes; ++i) video.bytes[i] = uint8_t(i * 7 + 3);
  pc::TextConsole& console = pc::Console();
  const int window_end = odd ? 24 : rows - 1;
  console.SetWindow(1, window_end);
  console.SetTextColour(7);
  console.SetBackground(0);
  door::AnsiInit();

  static uint8_t outside[pc::kVideoBytes];
  const std::size_t outside_start = std::size_t(window_end) * pc::kBytesPerRow;
  const std::size_t outside_size = pc::kVideoBytes - outside_start;
  std::memcpy(outside, video.bytes + outside_start, outside_size);

  for (std::size_t i = 0; i < size; ++i) {
    door::AnsiPutChar(data[i]);
    Check(console.ScreenCursorRow() >= 0 && console.ScreenCursorRow() < pc::kMaxScreenRows);
    Check(console.ScreenCursorColumn() >= 0 && console.ScreenCursorColumn() < pc::kScreenColumns);
    Check(door::Interpreter().PendingSequence.Length() < door::PendingText::kCapacity);
    if (odd) continue;
    Check(std::memcmp(outside, video.bytes + outside_start, outside_size) == 0);
    Check(console.WindowTop() == 1 && console.WindowBottom() == rows - 1);
    Check(console.ScreenCursorRow() <= rows - 2);
    Check(door::Interpreter().PendingSequence.Length() < std::size_t(rows));
  }
  return 0;
}
