#pragma once
// The door's output: every byte goes to the sysop's mirror screen first and
// then, while a caller is on line with carrier, to the caller. Also the fixed
// colour tables, the colour and cursor sequence builders and the local
// cursor through the BIOS; no OS calls (screen_file reads the screen files).
// The watch and the status bar sit above this unit: output reaches them
// through the door's hooks (DoorHooks).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

// PC colour order (black, blue, green, cyan, red, magenta, brown, light grey)
// to ANSI colour numbers.
inline constexpr std::array<uint8_t, 8> AnsiColourCode = {30, 34, 32, 36, 31, 35, 33, 37};

inline constexpr std::string_view kBlinkSequence = "\x1b[5m";

// The text of a colour pair sequence, built without allocating.
struct AttrText {
  char text[16] = {};
  std::size_t size = 0;
  constexpr std::string_view View() const { return {text, size}; }
  constexpr void Add(char c) { text[size++] = c; }
};

// "\x1b[" + "0;" or "1;" + "3f;4bm" for foreground 0-15 and background 0-7.
// Outside those ranges the values are taken as the local screen takes them:
// the foreground mod 16, blinking ("5;" after the prefix) for 16 and up, the
// background mod 8.
constexpr AttrText BuildAttrText(int foreground, int background) {
  AttrText out;
  const bool blink = foreground >= 16;
  int fore = foreground & 0x0f;
  const int back = background & 0x07;
  out.Add('\x1b');
  out.Add('[');
  out.Add(fore >= 8 ? '1' : '0');
  out.Add(';');
  if (fore >= 8) fore -= 8;
  if (blink) {
    out.Add('5');
    out.Add(';');
  }
  out.Add('3');
  out.Add(char('0' + AnsiColourCode[std::size_t(fore)] - 30));
  out.Add(';');
  out.Add('4');
  out.Add(char('0' + AnsiColourCode[std::size_t(back)] - 30));
  out.Add('m');
  return out;
}

// [background 0-7][foreground 0-15], each entry exactly ten characters.
using AttrRow = std::array<std::string_view, 16>;
inline constexpr std::array<AttrRow, 8> AnsiAttrTable = {
    AttrRow{"\x1b[0;30;40m", "\x1b[0;34;40m", "\x1b[0;32;40m", "\x1b[0;36;40m",  //
            "\x1b[0;31;40m", "\x1b[0;35;40m", "\x1b[0;33;40m", "\x1b[0;37;40m",  //
            "\x1b[1;30;40m", "\x1b[1;34;40m", "\x1b[1;32;40m", "\x1b[1;36;40m",  //
            "\x1b[1;31;40m", "\x1b[1;35;40m", "\x1b[1;33;40m", "\x1b[1;37;40m"},
    AttrRow{"\x1b[0;30;44m", "\x1b[0;34;44m", "\x1b[0;32;44m", "\x1b[0;36;44m",  //
            "\x1b[0;31;44m", "\x1b[0;35;44m", "\x1b[0;33;44m", "\x1b[0;37;44m",  //
            "\x1b[1;30;44m", "\x1b[1;34;44m", "\x1b[1;32;44m", "\x1b[1;36;44m",  //
            "\x1b[1;31;44m", "\x1b[1;35;44m", "\x1b[1;33;44m", "\x1b[1;37;44m"},
    AttrRow{"\x1b[0;30;42m", "\x1b[0;34;42m", "\x1b[0;32;42m", "\x1b[0;36;42m",  //
            "\x1b[0;31;42m", "\x1b[0;35;42m", "\x1b[0;33;42m", "\x1b[0;37;42m",  //
            "\x1b[1;30;42m", "\x1b[1;34;42m", "\x1b[1;32;42m", "\x1b[1;36;42m",  //
            "\x1b[1;31;42m", "\x1b[1;35;42m", "\x1b[1;33;42m", "\x1b[1;37;42m"},
    AttrRow{"\x1b[0;30;46m", "\x1b[0;34;46m", "\x1b[0;32;46m", "\x1b[0;36;46m",  //
            "\x1b[0;31;46m", "\x1b[0;35;46m", "\x1b[0;33;46m", "\x1b[0;37;46m",  //
            "\x1b[1;30;46m", "\x1b[1;34;46m", "\x1b[1;32;46m", "\x1b[1;36;46m",  //
            "\x1b[1;31;46m", "\x1b[1;35;46m", "\x1b[1;33;46m", "\x1b[1;37;46m"},
    AttrRow{"\x1b[0;30;41m", "\x1b[0;34;41m", "\x1b[0;32;41m", "\x1b[0;36;41m",  //
            "\x1b[0;31;41m", "\x1b[0;35;41m", "\x1b[0;33;41m", "\x1b[0;37;41m",  //
            "\x1b[1;30;41m", "\x1b[1;34;41m", "\x1b[1;32;41m", "\x1b[1;36;41m",  //
            "\x1b[1;31;41m", "\x1b[1;35;41m", "\x1b[1;33;41m", "\x1b[1;37;41m"},
    AttrRow{"\x1b[0;30;45m", "\x1b[0;34;45m", "\x1b[0;32;45m", "\x1b[0;36;45m",  //
            "\x1b[0;31;45m", "\x1b[0;35;45m", "\x1b[0;33;45m", "\x1b[0;37;45m",  //
            "\x1b[1;30;45m", "\x1b[1;34;45m", "\x1b[1;32;45m", "\x1b[1;36;45m",  //
            "\x1b[1;31;45m", "\x1b[1;35;45m", "\x1b[1;33;45m", "\x1b[1;37;45m"},
    AttrRow{"\x1b[0;30;43m", "\x1b[0;34;43m", "\x1b[0;32;43m", "\x1b[0;36;43m",  //
            "\x1b[0;31;43m", "\x1b[0;35;43m", "\x1b[0;33;43m", "\x1b[0;37;43m",  //
            "\x1b[1;30;43m", "\x1b[1;34;43m", "\x1b[1;32;43m", "\x1b[1;36;43m",  //
            "\x1b[1;31;43m", "\x1b[1;35;43m", "\x1b[1;33;43m", "\x1b[1;37;43m"},
    AttrRow{"\x1b[0;30;47m", "\x1b[0;34;47m", "\x1b[0;32;47m", "\x1b[0;36;47m",  //
            "\x1b[0;31;47m", "\x1b[0;35;47m", "\x1b[0;33;47m", "\x1b[0;37;47m",  //
            "\x1b[1;30;47m", "\x1b[1;34;47m", "\x1b[1;32;47m", "\x1b[1;36;47m",  //
            "\x1b[1;31;47m", "\x1b[1;35;47m", "\x1b[1;33;47m", "\x1b[1;37;47m"},
};

// The first cell of the status row holds this character while the status
// bar is intact; the output redraws the bar when it has gone.
inline constexpr uint8_t kStatusMarker = 0xdb;

// Runs the watch hook once, then sends the text.
void SendString(std::string_view text);
// Sends the text to both sides without running the watch.
void SendWithoutWatch(std::string_view text);
// The text, then LF and CR, as one string.
void SendLine(std::string_view text);
// 0-15: sends the colour's sequence; any other value sends nothing.
void SendForeground(int16_t colour);
// 0-7: sends the background sequence; above 7 the blink sequence first, then
// the background colour - 8 when that is 0-7; below 0 nothing.
void SendBackground(int16_t colour);
void SendGotoXY(int16_t column, int16_t row);
std::string CursorString(uint8_t column, uint8_t row);
std::string AttrString(int foreground, int background);
void SendAttr(int foreground, int background);
// Light grey on black, clear, redraw the status bar, cursor home.
void ClearScreen();
void ResetAndClear();
void ClearToEol();
std::string NumberToText(int32_t value);

// The local screen's cursor through BIOS video functions 03h and 02h;
// 1-based. Nothing is sent to the caller.
int LocalCursorColumn();
int LocalCursorRow();
void GetLocalCursor(int& column, int& row);
void SetLocalCursor(int column, int row);

}  // namespace door
