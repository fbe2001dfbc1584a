/*
 * Checks how terminal input is split into cursor position reports and keys, and what verdict is
 * drawn from the reports. `Scan` pushes a whole byte string through a fresh scanner and gathers
 * what came out, so a table row can state reports, keys and the final holding state together. The
 * verdict is tested apart from the scanner, on report lists written by hand.
 */
#include "line/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace line {
namespace {

struct Scanned {
  std::vector<CursorReport> reports;
  std::string keys;
  bool holding = false;
};

// Release is not called here, so the bytes of an unfinished report show only in `holding`: ESC [ 1
// 2 ; gives no report, no keys and `holding` true.
Scanned Scan(std::string_view bytes) {
  CursorReportScanner scanner;
  Scanned out;
  for (char byte : bytes) {
    if (auto report = scanner.Feed(uint8_t(byte), &out.keys)) out.reports.push_back(*report);
  }
  out.holding = scanner.Holding();
  return out;
}

TEST(CursorReportScanner, SplitsReportsFromKeys) {
  struct Case {
    std::string bytes;
    std::vector<CursorReport> reports;
    std::string keys;
    bool holding;
  };
  const std::vector<Case> cases = {
      {"\x1b[12;5R", {{12, 5}}, "", false},
      {"\x1b[1;1R\x1b[1;2R", {{1, 1}, {1, 2}}, "", false},
      {"ab\x1b[3;40Rc", {{3, 40}}, "abc", false},
      // An Esc the caller typed, then a report: the Esc stays a key.
      {"\x1b\x1b[2;2R", {{2, 2}}, "\x1b", false},
      // Cut short: held until more comes or the scanner gives up.
      {"\x1b[12;", {}, "", true},
      {"\x1b", {}, "", true},
      // Not reports: every byte stays a key, in order.
      {"\x1b[A", {}, "\x1b[A", false},
      {"\x1b[;5R", {}, "\x1b[;5R", false},
      {"\x1b[5;R", {}, "\x1b[5;R", false},
      {"\x1b[5R", {}, "\x1b[5R", false},
      {"\x1b[123456;1R", {}, "\x1b[123456;1R", false},
      {"\x1bO5;1R", {}, "\x1bO5;1R", false},
      {"\x1b[99999;99999R", {{99999, 99999}}, "", false},
  };
  for (const Case& c : cases) {
    Scanned got = Scan(c.bytes);
    // Each row needs at least one byte, because substr(1) throws std::out_of_range on an empty
    // string. It keeps the leading ESC, which most rows have, out of the failure message.
    EXPECT_EQ(got.reports, c.reports) << c.bytes.substr(1);
    EXPECT_EQ(got.keys, c.keys) << c.bytes.substr(1);
    EXPECT_EQ(got.holding, c.holding) << c.bytes.substr(1);
  }
}

TEST(CursorReportScanner, ReleaseGivesBackWhatIsHeld) {
  CursorReportScanner scanner;
  std::string keys;
  // The x cannot begin a report and comes out at once; ESC [ 7 still could, so it stays held until
  // Release.
  for (char byte : std::string_view("x\x1b[7")) scanner.Feed(uint8_t(byte), &keys);
  EXPECT_EQ(keys, "x");
  scanner.Release(&keys);
  EXPECT_EQ(keys, "x\x1b[7");
  EXPECT_FALSE(scanner.Holding());
}

TEST(JudgeTerminal, OneColumnFurtherIsUtf8AndAnythingElseCp437) {
  struct Case {
    std::vector<CursorReport> reports;
    TerminalVerdict want;
  };
  const std::vector<Case> cases = {
      {{{5, 1}, {5, 2}}, TerminalVerdict::kUtf8},
      {{{5, 1}, {5, 3}}, TerminalVerdict::kCp437},
      // A terminal that did not move, or moved to another row.
      {{{5, 1}, {5, 1}}, TerminalVerdict::kCp437},
      {{{5, 1}, {6, 2}}, TerminalVerdict::kCp437},
      {{{5, 1}}, TerminalVerdict::kNoAnswer},
      {{}, TerminalVerdict::kNoAnswer},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeTerminal(c.reports), c.want) << c.reports.size();
  }
  EXPECT_NE(DescribeVerdict(TerminalVerdict::kUtf8).find("UTF-8"), std::string_view::npos);
  EXPECT_NE(DescribeVerdict(TerminalVerdict::kNoAnswer).find("CP437"), std::string_view::npos);
}

}  // namespace
}  // namespace line
