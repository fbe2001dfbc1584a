/*
 * Turns what the sysop types into store form and store lines back into terminal text.
 * StoreTextFromUtf8 decodes one character at a time, maps it to a code page 437 byte and stops at
 * the first problem, returning no text with it. ListingLine goes the other way, byte to glyph, and
 * accepts control bytes that the input side refuses.
 */
#include "rumour/store_text.h"

#include "runtime/cp437.h"
#include "runtime/text_file.h"

namespace rumour {

namespace {

// Far more lines than any store holds, and no overflow while reading digits.
constexpr uint64_t kLargestLineNumber = 1'000'000'000'000;

// The next UTF-8 character of `text` from `at`, moving `at` past it; nothing
// for a malformed one (a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate, a value past U+10FFFF).
std::optional<char32_t> NextCharacter(std::string_view text, std::size_t& at) {
  // The caller must ensure that `at` is below the size, as the lead byte is read unchecked.
  const auto lead = uint8_t(text[at++]);
  if (lead < 0x80) return lead;
  int length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 82h and ends as 20ACh.
  for (int i = 0; i < length; ++i) {
    if (at == text.size() || (uint8_t(text[at]) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (uint8_t(text[at++]) & 0x3F);
  }
  // The minimum catches overlong forms: C1 81 decodes to 41h, below the 80h where two-byte forms
  // begin.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<uint64_t> ParseLineNumber(std::string_view word) {
  if (word.empty()) return std::nullopt;
  uint64_t number = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + uint64_t(c - '0');
    // Checked after each digit, so the next multiplication by ten starts from at most the limit
    // and cannot overflow.
    if (number > kLargestLineNumber) return std::nullopt;
  }
  if (number == 0) return std::nullopt;
  return number;
}

StoreText StoreTextFromUtf8(std::string_view utf8) {
  StoreText text;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::optional<char32_t> c = NextCharacter(utf8, at);
    if (!c) return {StoreText::Problem::kNotUtf8, {}};
    if (*c < 0x20 || *c == 0x7F) return {StoreText::Problem::kControl, {}};
    const int byte = rt::FromUnicode(*c);
    if (byte < 0) return {StoreText::Problem::kNotInCp437, {}};
    // Tested before appending, so character 255 fits and the next one fails; the count is of
    // converted bytes, not UTF-8 bytes.
    if (text.cp437.size() == rt::kMaxLineLength) return {StoreText::Problem::kTooLong, {}};
    text.cp437 += char(byte);
  }
  if (text.cp437.empty()) text.problem = StoreText::Problem::kEmpty;
  return text;
}

std::string_view ProblemText(StoreText::Problem problem) {
  switch (problem) {
    case StoreText::Problem::kNone:
      return "";
    case StoreText::Problem::kEmpty:
      return "a rumour cannot be empty";
    case StoreText::Problem::kTooLong:
      return "a rumour has at most 255 characters";
    case StoreText::Problem::kControl:
      return "a rumour is one line without control characters";
    case StoreText::Problem::kNotUtf8:
      return "the text is not UTF-8";
    case StoreText::Problem::kNotInCp437:
      return "the text has a character that code page 437 does not have";
  }
  return "";
}

std::string ListingLine(uint64_t number, std::string_view cp437) {
  std::string digits = std::to_string(number);
  std::string line;
  // 42 gets four blanks. The test also keeps the unsigned subtraction from wrapping for numbers of
  // seven digits or more.
  if (digits.size() < 6) line.assign(6 - digits.size(), ' ');
  line += digits;
  line += '\t';
  // Where char is signed, bytes from 80h up would be negative indexes without the cast.
  for (char c : cp437) rt::AppendUtf8(rt::kCp437[uint8_t(c)], line);
  line += '\n';
  return line;
}

}  // namespace rumour
