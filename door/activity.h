#pragma once
// The node's activity file and the board's log line.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

inline constexpr std::array<std::string_view, 12> MonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string TwoDigits(uint16_t value);
void WriteActivity(std::string_view text);
void WriteLogLine(std::string_view text);

}  // namespace door
