#include "line/terminal_probe.h"

#include <array>

namespace line {

namespace {

constexpr char kEscape = '\x1b';
// Rows and columns of any terminal fit in this many digits.
constexpr std::size_t kMostDigits = 5;

enum class Shape : uint8_t { kNot, kPrefix, kWhole };

// Whether `text` is a whole report, the start of one, or neither; a whole
// one's numbers go into `report`.
Shape ShapeOf(std::string_view text, CursorReport* report) {
  if (text.empty()) return Shape::kPrefix;
  if (text[0] != kEscape) return Shape::kNot;
  if (text.size() == 1) return Shape::kPrefix;
  if (text[1] != '[') return Shape::kNot;
  std::array<int, 2> numbers{};
  std::size_t at = 2;
  for (std::size_t part = 0; part < numbers.size(); ++part) {
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (++digits > kMostDigits) return Shape::kNot;
      numbers[part] = numbers[part] * 10 + (text[at] - '0');
      ++at;
    }
    if (at == text.size()) return Shape::kPrefix;
    if (digits == 0 || text[at] != (part == 0 ? ';' : 'R')) return Shape::kNot;
    ++at;
  }
  if (at != text.size()) return Shape::kNot;
  report->row = numbers[0];
  report->column = numbers[1];
  return Shape::kWhole;
}

}  // namespace

std::optional<CursorReport> CursorReportScanner::Feed(uint8_t byte, std::string* keys) {
  held_.push_back(char(byte));
  for (;;) {
    CursorReport report;
    switch (ShapeOf(held_, &report)) {
      case Shape::kWhole:
        held_.clear();
        return report;
      case Shape::kPrefix:
        return std::nullopt;
      case Shape::kNot:
        // The first held byte is a key; what follows may still start a report.
        keys->push_back(held_[0]);
        held_.erase(0, 1);
        break;
    }
  }
}

void CursorReportScanner::Release(std::string* keys) {
  keys->append(held_);
  held_.clear();
}

TerminalVerdict JudgeTerminal(const std::vector<CursorReport>& reports) {
  if (reports.size() < std::size_t(kProbeAnswers)) return TerminalVerdict::kNoAnswer;
  const CursorReport& before = reports[0];
  const CursorReport& after = reports[1];
  if (after.row == before.row && after.column == before.column + 1) return TerminalVerdict::kUtf8;
  return TerminalVerdict::kCp437;
}

std::string_view DescribeVerdict(TerminalVerdict verdict) {
  switch (verdict) {
    case TerminalVerdict::kUtf8:
      return "the caller's terminal answered as UTF-8";
    case TerminalVerdict::kCp437:
      return "the caller's terminal answered as CP437";
    case TerminalVerdict::kNoAnswer:
      return "the caller's terminal did not answer: CP437";
  }
  return "";
}

}  // namespace line
