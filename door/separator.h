#pragma once
// The separator lines: runs of the horizontal line character in dark and
// light grey, one of three variants chosen at random.

#include <cstdint>
#include <string>

namespace door {

// A separator line: runs of the horizontal line character, each introduced
// by the dark grey or the light grey sequence.
struct SeparatorRun {
  bool dark;
  uint8_t length;
};
inline constexpr int kSeparatorLength = 79;
inline constexpr int kSeparatorVariants = 3;

// Sends one of the three separator lines, chosen at random.
void SendSeparator();
// The separator text of a variant 0 to 2, as sent.
std::string SeparatorText(int variant);

}  // namespace door
