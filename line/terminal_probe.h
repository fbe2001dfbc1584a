#pragma once
// Finding out at the start of a call whether the caller's terminal speaks
// UTF-8 or CP437 (the `utf8=auto` option of a line). The line asks for the
// cursor position, writes one character that is two bytes in UTF-8 and one
// column wide, and asks again: a UTF-8 terminal moves one column, a CP437
// terminal draws both bytes and moves two. Two answers a column apart make a
// UTF-8 terminal; two answers otherwise, or fewer within the probe's time,
// a CP437 one. Pure: no OS calls; line.cpp does the waiting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace line {

// What the line sends: to the first column, a position request, U+00E9 in
// UTF-8 (on a CP437 terminal two glyphs), a second request.
inline constexpr std::string_view kProbeRequest = "\r\x1b[6n\xc3\xa9\x1b[6n";
// What the line sends once it knows, to take the probe's character off the
// screen: one blank on a terminal that drew one column, two on any other.
inline constexpr std::string_view kProbeEraseOneColumn = "\r \r";
inline constexpr std::string_view kProbeEraseTwoColumns = "\r  \r";
// How long the line waits for both answers, in milliseconds.
inline constexpr int kProbeMilliseconds = 1000;
// The answers the probe asks for.
inline constexpr int kProbeAnswers = 2;

static_assert(kProbeRequest.substr(5, 2) == "\xc3\xa9", "the probe's character is two bytes");

struct CursorReport {
  int row = 0;
  int column = 0;
  bool operator==(const CursorReport&) const = default;
};

// Splits what a terminal sends into cursor position reports (ESC [ row ; col
// R) and everything else, which stays keys in the order typed. A byte that
// may begin a report is held until the report is whole or cannot be one.
class CursorReportScanner {
 public:
  // Takes one byte; appends the bytes that are keys after all (held ones
  // first) to `keys`; gives the report this byte completed, if any.
  std::optional<CursorReport> Feed(uint8_t byte, std::string* keys);
  // Gives up on a report cut short: what is held becomes keys.
  void Release(std::string* keys);
  bool Holding() const { return !held_.empty(); }

 private:
  std::string held_;
};

enum class TerminalVerdict : uint8_t {
  kUtf8,      // two answers one column apart
  kCp437,     // two answers, the character took another width
  kNoAnswer,  // fewer than two answers within the probe's time: CP437
};

// The verdict on the reports that came within the probe's time.
TerminalVerdict JudgeTerminal(const std::vector<CursorReport>& reports);

// The verdict as the call's log says it.
std::string_view DescribeVerdict(TerminalVerdict verdict);

}  // namespace line
