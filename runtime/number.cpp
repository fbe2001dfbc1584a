/*
 * Reads a number in one pass, an index moving past blanks, sign, base mark and digits, with the
 * sign applied last to a sum kept modulo 65536.
 */
#include "runtime/number.h"

namespace rt {

std::optional<int16_t> ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // Catches blanks alone, a bare sign and a bare "$", which would otherwise read as 0.
  if (i == text.size()) return std::nullopt;
  // Only the low 16 bits are kept, so the sum may wrap freely.
  uint16_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = unsigned(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = unsigned(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = uint16_t(value * base + digit);
  }
  // "-$10" gives 0 - 16 = 0xFFF0, which is -16 as int16_t.
  if (negative) value = uint16_t(0u - value);
  return int16_t(value);
}

}  // namespace rt
