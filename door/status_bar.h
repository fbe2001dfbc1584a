#pragma once
// The sysop's status bar in the last row of the local screen: the caller's
// name, place, level, speed, node and time in mode 1, a fixed text in the
// modes above. The caller never sees it.

#include <cstdint>
#include <string_view>

namespace door {

// Redraws the status row from the door state.
void DrawStatusBar();
// Writes characters into the status row from `column` on, attributes kept.
void PutStatusText(uint8_t column, std::string_view text);
// Blanks the status row in light grey on black, marker included.
void ClearStatusRow();
// Goes on to the next mode (after the last, mode 1) and redraws the bar.
void NextStatusMode();
// Shows mode 1, the caller's line, and redraws the bar.
void ShowCallerStatus();

inline constexpr uint8_t kStatusMarkerAttr = 0x33;
inline constexpr uint8_t kStatusTextAttr = 0x3f;

}  // namespace door
