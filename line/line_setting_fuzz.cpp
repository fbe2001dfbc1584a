// Parses arbitrary setting texts. Rules: an accepted setting formats to a
// text that parses back to the same value and formats the same again; its
// fields stay in range; the canonical text is never longer than the one
// given; a refused text always says why.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "line/line_setting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 256) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<line::LineSetting> parsed = line::ParseLineSetting(text, &error);
  if (!parsed) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  const line::LineSetting& s = *parsed;
  // The terminal is asked exactly when the options name utf8=auto.
  const std::string_view options = text.substr(std::min(text.find(','), text.size()));
  if ((s.utf8 == line::Utf8Mode::kAuto) != (options.find(",utf8=auto") != std::string_view::npos)) {
    __builtin_trap();
  }
  if (s.stall_seconds < 0 || s.stall_seconds > line::kMaxStallSeconds) __builtin_trap();
  if ((s.kind == line::LineKind::kDescriptor) != (s.descriptor >= 0)) __builtin_trap();
  if ((s.kind == line::LineKind::kDevice) == s.path.empty()) __builtin_trap();
  if (s.path.find(',') != std::string::npos) __builtin_trap();
  if (s.telnet != line::TelnetMode::kOff && s.kind != line::LineKind::kDescriptor &&
      s.kind != line::LineKind::kStdio) {
    __builtin_trap();
  }
  std::string canonical = line::FormatLineSetting(s);
  std::optional<line::LineSetting> again = line::ParseLineSetting(canonical, nullptr);
  if (!again || !(*again == s)) __builtin_trap();
  if (line::FormatLineSetting(*again) != canonical) __builtin_trap();
  // The canonical form only drops what says nothing (leading zeros, the
  // default stall) and orders the options: it is never longer.
  if (canonical.size() > text.size()) __builtin_trap();
  return 0;
}
