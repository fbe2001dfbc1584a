/*
 * Translates between CP437 and UTF-8 one byte at a time. Going out, bytes that act on a terminal
 * and printable ASCII pass unchanged, and the rest go through the glyph table. Coming in, ASCII
 * passes at once, while a longer character is built up in the decoder's fields across calls and
 * gives its CP437 byte with its last continuation byte.
 */
#include "line/utf8.h"

#include "runtime/cp437.h"

namespace line {

namespace {

constexpr std::array<bool, 32> kActing = [] {
  std::array<bool, 32> acting{};
  for (int byte : {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1B}) acting[byte] = true;
  return acting;
}();
static_assert(kActing['\r'] && kActing['\x1b'] && !kActing[0x01] && !kActing[0x1A]);

}  // namespace

bool ActsOnTerminal(uint8_t byte) {
  return byte < kActing.size() && kActing[byte];
}

std::string Cp437AsUtf8(uint8_t byte) {
  std::string out;
  if (ActsOnTerminal(byte) || (byte >= 0x20 && byte < 0x7F)) {
    out.push_back(char(byte));
  } else {
    rt::AppendUtf8(rt::kCp437[byte], out);
  }
  return out;
}

std::optional<uint8_t> Utf8Input::Feed(uint8_t byte) {
  if (missing_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      value_ = (value_ << 6) | (byte & 0x3F);
      if (--missing_ > 0) return std::nullopt;
      // Checked only at the last byte, so a bad sequence of full length is used up whole: C0 AF
      // decodes to 2Fh, below the two-byte minimum of 80h, and gives nothing.
      const bool valid =
          value_ >= minimum_ && value_ <= 0x10FFFF && !(value_ >= 0xD800 && value_ <= 0xDFFF);
      if (!valid) return std::nullopt;
      int cp437 = rt::FromUnicode(value_);
      if (cp437 < 0) return std::nullopt;
      return uint8_t(cp437);
    }
    missing_ = 0;  // cut short: the partial character is dropped, this byte starts afresh
  }
  if (byte < 0x80) return byte;
  if ((byte & 0xE0) == 0xC0) {
    value_ = byte & 0x1F;
    missing_ = 1;
    minimum_ = 0x80;
  } else if ((byte & 0xF0) == 0xE0) {
    value_ = byte & 0x0F;
    missing_ = 2;
    minimum_ = 0x800;
  } else if ((byte & 0xF8) == 0xF0) {
    value_ = byte & 0x07;
    missing_ = 3;
    minimum_ = 0x10000;
  }
  // Anything else (a stray continuation byte, F8h..FFh) is dropped.
  return std::nullopt;
}

}  // namespace line
