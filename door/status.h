#pragma once
// The time limit, the carrier watch and the sysop's status bar.

#include <cstdint>
#include <string_view>

namespace door {

void WatchTimeAndCarrier();
void AccountTime();
void ShowTimeWarning(std::string_view message);
void SendSeparator();
void DrawStatusBar();
void PutStatusText(uint8_t column, std::string_view text);
void ClearStatusRow();

}  // namespace door
