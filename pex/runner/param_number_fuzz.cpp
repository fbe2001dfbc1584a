// A named parameter's number as the host reads it for a plug-in (MURMEL.PEX's
// "x", "y", "col", "len"): blanks before it, a sign and whatever follows the
// digits change nothing but what they mean; digits count as decimal, kept to
// 16 bits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pex/runner/host_server.h"

namespace {

int16_t Read(const std::string& text) {
  return pex::DecimalTextToInt(text.c_str());
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 64) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  const int16_t value = Read(text);

  if (Read(" \t" + text) != value) __builtin_trap();
  std::size_t digits = 0;
  while (digits < text.size() && IsDigit(text[digits])) ++digits;
  const std::string number = text.substr(0, digits);
  if (digits > 0) {
    // What follows the digits is not read.
    if (value != Read(number)) __builtin_trap();
    // One more digit: ten times as much, and the digit, in 16 bits.
    for (char d : {'0', '7'}) {
      if (Read(number + d) != int16_t(uint16_t(uint16_t(value) * 10u + unsigned(d - '0')))) {
        __builtin_trap();
      }
    }
    if (Read("+" + number) != value) __builtin_trap();
    if (Read("-" + number) != int16_t(uint16_t(0u - uint16_t(value)))) __builtin_trap();
  } else if (text.empty() ||
             (text[0] != ' ' && text[0] != '\t' && text[0] != '+' && text[0] != '-')) {
    if (value != 0) __builtin_trap();  // no number at all
  }
  return 0;
}
