#pragma once
// Code page 437 to and from UTF-8 for callers on UTF-8 terminals. The door
// itself, its store and the sysop's mirror stay CP437; only the caller's line
// speaks UTF-8. Pure: no OS calls.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace line {

// The control bytes that act on a terminal rather than draw (NUL, BEL, BS,
// TAB, LF, VT, FF, CR, ESC, as the door's local screen treats them): they go
// out as they are, so escape sequences and line ends keep working. Every
// other byte of 01h..1Fh, 7Fh and 80h..FFh is a glyph of CP437.
bool ActsOnTerminal(uint8_t byte);

// The UTF-8 bytes that show a CP437 byte on a UTF-8 terminal (one to three).
std::string Cp437AsUtf8(uint8_t byte);

// Takes what a UTF-8 terminal sends, byte by byte, and gives a CP437 byte
// for each complete character: ASCII as it is, other characters as their
// CP437 byte, or nothing when CP437 has none. Malformed input (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate, a
// value past U+10FFFF) gives nothing and never swallows the byte after it.
class Utf8Input {
 public:
  std::optional<uint8_t> Feed(uint8_t byte);

 private:
  char32_t value_ = 0;
  char32_t minimum_ = 0;  // the smallest value the sequence's length may carry
  int missing_ = 0;       // continuation bytes still to come
};

}  // namespace line
