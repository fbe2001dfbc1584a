#pragma once
// The sysop's words for the store and how a rumour looks on the sysop's
// terminal: a line number of the store, a rumour typed in UTF-8 turned into
// the store's code page 437, and a stored line listed as UTF-8. Pure: no OS
// calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rumour {

// A line number as the sysop types it: decimal digits, 1 or more. Nothing
// for anything else (a sign, blanks, a number too large to be a line).
std::optional<uint64_t> ParseLineNumber(std::string_view word);

// A rumour the sysop typed, ready for the store, or why the store cannot
// take it.
struct StoreText {
  enum class Problem {
    kNone,
    kEmpty,       // a store never holds an empty line
    kTooLong,     // more than 255 characters
    kControl,     // a line end, a Ctrl-Z or another control character
    kNotUtf8,     // bytes that are not UTF-8
    kNotInCp437,  // a character code page 437 does not have
  };
  Problem problem = Problem::kNone;
  std::string cp437;  // the line in the store's code page, when no problem
};
// Reads `utf8` by the store's rules: every character is one of code page
// 437's printable ones (ASCII 20h to 7Eh and 80h to FFh), at most 255 of them.
StoreText StoreTextFromUtf8(std::string_view utf8);
// The sysop's message for a problem (empty for kNone).
std::string_view ProblemText(StoreText::Problem problem);

// A stored line as `--list` shows it: the number right-aligned in six
// columns, a tab, and the text with every byte as its code page 437 glyph in
// UTF-8 (control bytes too, as the PC showed them, so none acts on the
// sysop's terminal), then LF.
std::string ListingLine(uint64_t number, std::string_view cp437);

}  // namespace rumour
