// Reads arbitrary bytes as VIVAZU.CTL. Beyond not crashing: the four values
// are what a plain reading of the number-line rules gives (blanks, tabs and
// line ends before a number skipped, the number ending at a blank, tab or
// line end, the rest of its line skipped, the file ending at a Ctrl-Z, every
// value from the first that is no number 0), and four numbers written one a
// line always read back as written.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "murmel/flow.h"
#include "runtime/fuzz_support.h"
#include "runtime/number.h"

namespace {

using rt::fuzz::Check;

const std::string& ControlPath() {
  static const std::string path = [] {
    return rt::fuzz::MakeDirectory("rumour-control-fuzz") + "/VIVAZU.CTL";
  }();
  return path;
}

murmel::RumourControl ReadFrom(std::string_view bytes) {
  rt::fuzz::WriteWhole(ControlPath(), bytes);
  murmel::RumourControl control;
  control.x = control.y = control.colour = control.max_length = 77;
  Check(murmel::ReadRumourControl(ControlPath(), control));
  return control;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The number lines read straight from the rules, over the whole text at once.
std::array<int16_t, 4> Expected(std::string_view text) {
  text = text.substr(0, text.find('\x1a'));
  std::array<int16_t, 4> values{};
  std::size_t pos = 0;
  for (int16_t& value : values) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !IsSpace(text[pos])) ++pos;
    // Only the first 255 characters of a number count.
    const std::string_view token = text.substr(start, std::min<std::size_t>(pos - start, 255));
    const std::size_t cr = text.find('\r', pos);
    pos = cr == std::string_view::npos ? text.size() : cr + 1;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    const std::optional<int16_t> number = token.empty() ? std::nullopt : rt::ParseNumber(token);
    if (!number) break;
    value = *number;
  }
  return values;
}

std::array<int16_t, 4> Values(const murmel::RumourControl& control) {
  return {control.x, control.y, control.colour, control.max_length};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(Values(ReadFrom(bytes)) == Expected(bytes));

  // Four values from the input's first bytes, written as a sysop would, with
  // blanks or tabs before and after each: they read back as written.
  if (size >= 8) {
    std::array<int16_t, 4> written{};
    std::string text;
    for (std::size_t i = 0; i < 4; ++i) {
      written[i] = int16_t(uint16_t(data[2 * i] | data[2 * i + 1] << 8));
      const char pad = (data[2 * i] & 1) != 0 ? '\t' : ' ';
      text += std::string(data[2 * i + 1] % 3, pad) + std::to_string(written[i]) +
              std::string(data[2 * i] % 3, pad) + "\r\n";
    }
    Check(Values(ReadFrom(text)) == written);
  }
  return 0;
}
