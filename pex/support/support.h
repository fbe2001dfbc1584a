#pragma once
// The plug-ins' support library: screen, file, random and start-up routines,
// every effect through the host calls. Nothing of it runs unless a plug-in's
// main (or the host, for the key hook) calls it.

#include <array>
#include <cstdint>
#include <string_view>

namespace pex {

// The keys the key hook takes, in BIOS form (scan code high, character 0):
// Alt-C, F1, Home, Up, PgUp, Left, Right, End, Down, PgDn, Shift-F1.
inline constexpr std::array<uint16_t, 11> CapturedKeys = {
    0x2E00, 0x3B00, 0x4700, 0x4800, 0x4900, 0x4B00, 0x4D00, 0x4F00, 0x5000, 0x5100, 0x5400,
};

// One slot: a second captured key overwrites the first.
struct KeyMailboxSlot {
  uint16_t key = 0;
  uint8_t full = 0;
};
extern KeyMailboxSlot KeyMailbox;

// Foreground 0 to 15 as the shared colour table; anything else sends nothing.
void PexSetForeground(int colour);
// Background 0 to 7; anything else sends nothing.
void PexSetBackground(int colour);
// Moves the caller's cursor; a column above 79 or a row above 24 sends
// nothing (there is no lower bound).
void PexGotoXY(int column, int row);
// Black background, then erase the display.
void PexClearScreen();
// Has the host show a screen file, by name alone, inside the display bracket.
void PexShowScreen(const char* name);
// Reads one line of at most `max` characters from an open text file into
// `buffer`, which holds max + 1 bytes; returns `buffer`. From a longer line
// the first `max` characters come back, the next one is lost and the rest is
// the next line.
char* PexReadLine(char* buffer, int max, int file);
// A pseudo-random number from 0 to n - 1, drawn as many times as the second
// of the minute shows (at least once); sends a black background first. An n
// below 1 has no range and gives 0.
int PexRandom(int n);
// One of three timed wipes of rows 1 to 24, chosen at random.
void PexExitWipe();
// Writes the caller's activity to USERDOES.<node> in the system directory.
void PexSetActivity(const char* text);
// The first call of an interactive plug-in: installs the key hook. False when
// the plug-in must end at once (the caller's attribute bit value 2 is clear);
// the plug-in's main then returns to the host without showing anything.
[[nodiscard]] bool PexStartInteractive();

}  // namespace pex

extern "C" {
// The key hook PexStartInteractive installs: takes the captured keys into
// KeyMailbox and answers 1, answers 0 for any other key.
int PexKeyHook(uint16_t key);
}
