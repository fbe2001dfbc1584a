// Feeds the chat's key rules arbitrary keys from both sides. After every key
// each window's cursor stands inside it and no line is longer than the
// screen is wide.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "door/chat.h"
#include "door/door.h"
#include "door/test_pc.h"

namespace {

constexpr std::size_t kMaxInput = 4096;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckWindow(const door::ChatWindow& window) {
  Check(window.column >= 1 && window.column <= 80);
  Check(window.line >= 1 && window.line <= door::kChatLines);
  for (const std::string& line : window.lines) Check(line.size() <= door::kChatLineMax);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  door::testing::TestPc pc;
  door::State().Local = true;  // the screen only; nothing goes to a line
  door::ChatWindow sysop{{}, 1, 1, door::kSysopRowOffset};
  door::ChatWindow caller{{}, 1, 1, door::kCallerRowOffset};
  // Each byte is a key; a byte 0xFE hands the keyboard to the other side.
  bool from_sysop = false;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xfe && i + 1 < size) {
      from_sysop = !from_sysop;
      continue;
    }
    door::ApplyChatKey(from_sysop ? sysop : caller, data[i], sysop, caller);
    CheckWindow(sysop);
    CheckWindow(caller);
  }
  return 0;
}
