#pragma once
// Whole numbers as the DOS programs read them from command lines and control
// files: leading blanks skipped, one "+" or "-", "$" for hexadecimal, decimal
// digits otherwise; the low 16 bits of the value are kept. Anything else
// (letters, a trailing character, nothing after the sign) is not a number.

#include <cstdint>
#include <optional>
#include <string_view>

namespace rt {

// The value of `text`, or nothing when it is not a number.
std::optional<int16_t> ParseNumber(std::string_view text);

// The value of `text`, 0 when it is not a number.
inline int16_t NumberOrZero(std::string_view text) {
  return ParseNumber(text).value_or(0);
}

}  // namespace rt
