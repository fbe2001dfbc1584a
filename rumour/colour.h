#pragma once
// The colour and positioning sequences that every program of the system
// writes: PC text colours 0-15 and backgrounds 0-7 as fixed ANSI sequences,
// and cursor positioning with the row first.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rumour {

inline constexpr std::array<std::string_view, 16> ColourSequenceTable = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",  //
    "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",  //
    "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",  //
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m",
};
static_assert(ColourSequenceTable[1] == "\x1b[0;34m" && ColourSequenceTable[4] == "\x1b[0;31m");
static_assert(ColourSequenceTable[14] == "\x1b[1;33m");

// Background colours 0 to 7 in PC colour order.
inline constexpr std::array<std::string_view, 8> BackgroundSequenceTable = {
    "\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m", "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m",
};
static_assert(BackgroundSequenceTable[1] == "\x1b[44m" && BackgroundSequenceTable[4] == "\x1b[41m");

// The table's sequence for 0 to 15, empty for any other value.
constexpr std::string_view ColourSequence(int colour) {
  return colour >= 0 && colour < 16 ? ColourSequenceTable[std::size_t(colour)] : std::string_view{};
}

// "\x1b[" row ";" column "H" in signed decimal.
std::string PositionSequence(int16_t column, int16_t row);

}  // namespace rumour
