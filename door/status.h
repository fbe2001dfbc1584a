#pragma once
// The time limit, the carrier watch and the sysop's status bar.

#include <cstdint>
#include <string>
#include <string_view>

namespace door {

// Runs at every output string and every key poll: charges the time, warns at
// two and at one minute left, ends the call when the time is up or the
// carrier is gone, and redraws the status bar when the time changed.
void WatchTimeAndCarrier();
// Charges the minutes that passed on the clock since ClockMark.
void AccountTime();
// Shows the message to the caller for two seconds, then repaints the screen.
void ShowTimeWarning(std::string_view message);
// Sends one of the three separator lines, chosen at random.
void SendSeparator();
// Redraws the status row from the door state.
void DrawStatusBar();
// Writes characters into the status row from `column` on, attributes kept.
void PutStatusText(uint8_t column, std::string_view text);
// Blanks the status row in light grey on black, marker included.
void ClearStatusRow();

inline constexpr uint8_t kStatusMarker = 0xdb;
inline constexpr uint8_t kStatusMarkerAttr = 0x33;
inline constexpr uint8_t kStatusTextAttr = 0x3f;

inline constexpr std::string_view kTwoMinutesWarning = "You only have 2 minutes left";
inline constexpr std::string_view kOneMinuteWarning = "You only have 1 minute left";
inline constexpr std::string_view kTimeUpText = "Time's up dude!";

// A separator line: runs of the horizontal line character, each introduced
// by the dark grey or the light grey sequence.
struct SeparatorRun {
  bool dark;
  uint8_t length;
};
inline constexpr int kSeparatorLength = 79;
inline constexpr int kSeparatorVariants = 3;
// The separator text of a variant 0 to 2, as sent.
std::string SeparatorText(int variant);

}  // namespace door
