#include "runtime/text_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "runtime/testing.h"
#include "runtime/text_file_plain.h"

namespace rt {
namespace {

using rt::testing::PlainLines;
using rt::testing::TempDir;
using rt::testing::WriteFile;

std::vector<std::string> ReadAllLines(const std::string& content) {
  TempDir dir;
  WriteFile(dir / "f.txt", content);
  TextReader reader;
  EXPECT_EQ(reader.Open(dir / "f.txt"), 0);
  std::vector<std::string> lines;
  std::string line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    lines.push_back(line);
  }
  reader.ReadLine(line);  // reading at the end gives an empty text
  EXPECT_EQ(line, "");
  return lines;
}

using Lines = std::vector<std::string>;

TEST(TextReader, FollowsTheStoreLineRules) {
  struct Case {
    std::string content;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\x1a", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},            // last line without CR LF
      {"a\rb\r\n", {"a", "b"}},                  // CR alone ends a line
      {"a\nb\r\n", {"a\nb"}},                    // LF alone is text
      {"a\r\n\nb\r\n", {"a", "\nb"}},            // only one LF is skipped
      {"one\r\n\x1atwo\r\nthree\r\n", {"one"}},  // nothing after Ctrl-Z
      {"ab\x1a"
       "cd\r\n",
       {"ab"}},  // Ctrl-Z inside a line
      {"\r\n\r\n", {"", ""}},
      {std::string("x\0y\r\n", 5), {std::string("x\0y", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAllLines(c.content), c.lines) << ::testing::PrintToString(c.content);
  }
}

TEST(TextReader, KeepsTheFirst255CharactersOfALongLine) {
  std::string long_line(300, 'a');
  long_line.replace(255, 45, std::string(45, 'b'));
  Lines lines = ReadAllLines(long_line + "\r\nnext\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'a'));
  EXPECT_EQ(lines[1], "next");
}

TEST(TextReader, LinesLongerThanTheBufferReadWhole) {
  std::string content;
  for (int i = 0; i < 3000; ++i) content += std::to_string(i) + "\r\n";
  Lines lines = ReadAllLines(content);
  ASSERT_EQ(lines.size(), 3000u);
  EXPECT_EQ(lines[2999], "2999");
}

TEST(TextReader, ReadsOneNumberALine) {
  TempDir dir;
  WriteFile(dir / "ctl", "10 column\r\n\r\n  5\tthe row\r\n$e\r\n60");
  TextReader reader;
  ASSERT_EQ(reader.Open(dir / "ctl"), 0);
  EXPECT_EQ(reader.ReadNumberLine(), 10);
  EXPECT_EQ(reader.ReadNumberLine(), 5);
  EXPECT_EQ(reader.ReadNumberLine(), 14);
  EXPECT_EQ(reader.ReadNumberLine(), 60);
  EXPECT_EQ(reader.ReadNumberLine(), std::nullopt);  // at the end

  WriteFile(dir / "bad", "7\r\nseven\r\n8\r\n");
  ASSERT_EQ(reader.Open(dir / "bad"), 0);
  EXPECT_EQ(reader.ReadNumberLine(), 7);
  EXPECT_EQ(reader.ReadNumberLine(), std::nullopt);
}

TEST(TextReader, OpenReportsDosErrors) {
  TempDir dir;
  TextReader reader;
  EXPECT_EQ(reader.Open(dir / "missing"), 2);
  EXPECT_EQ(reader.Open(dir / "nodir/missing"), 3);
  EXPECT_EQ(reader.Open(dir.path()), 2);  // a directory is no text file
  EXPECT_FALSE(reader.IsOpen());
}

TEST(TextReader, AReadErrorEndsTheFileAndIsKept) {
  TextReader reader;
  // A regular file whose first bytes cannot be read (the unmapped page 0).
  ASSERT_EQ(reader.Open("/proc/self/mem"), 0);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_NE(reader.error(), 0);
}

// Counts `path` with blocks of `block_size`, then reads every line number
// (and one past the last) through a fresh reader seeking by the index.
struct Picks {
  uint64_t count = 0;
  Lines lines;
};
Picks CountAndPickEveryLine(const std::string& path, std::size_t block_size) {
  Picks picks;
  LineIndex index;
  {
    TextReader counter(block_size);
    EXPECT_EQ(counter.Open(path), 0);
    picks.count = counter.CountLines(&index);
    EXPECT_TRUE(counter.AtEnd());
    EXPECT_EQ(counter.error(), 0);
  }
  for (uint64_t number = 1; number <= picks.count + 1; ++number) {
    TextReader picker(block_size);
    EXPECT_EQ(picker.Open(path), 0);
    picker.SeekLine(number, index);
    std::string line;
    picker.ReadLine(line);
    EXPECT_EQ(picker.error(), 0);
    picks.lines.push_back(line);
  }
  return picks;
}

TEST(TextReader, CountsAndPicksByBlockAsAPlainReadingDoes) {
  constexpr std::size_t kBlock = 16;
  const std::string long_line(300, 'L');
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"exactly one block", "one\r\ntwo\r\nthree\r\n."},
      {"exactly one block, last line without CR LF", "one\r\ntwo\r\nthree\r\nfo"},
      {"exactly one block of line ends", std::string(8, '\r') + std::string(8, '\n')},
      {"exactly two blocks", "0123456789abc\r\nline two of it\r\n"},
      {"CR LF split over a block edge", "0123456789abcde\r\nnext\r\nlast\r\n"},
      {"CR ends a block, text follows", "0123456789abcde\rnext\r\n"},
      {"CR ends a block, then LF LF", "0123456789abcde\r\n\nnext\r\n"},
      {"CR ends the last block", "0123456789abcde\r"},
      {"LF alone starts a block", "0123456789abcdef\nstill the first\r\nsecond"},
      {"Ctrl-Z first byte of a block",
       "first\r\nsecond\r\nxx\x1a"
       "hidden\r\n"},
      {"Ctrl-Z first byte of the second block", "first\r\nsecond\r\n\x1ahidden\r\nmore\r\n"},
      {"Ctrl-Z right after a CR at a block edge", "0123456789abcde\r\x1a\n"},
      {"Ctrl-Z right after a CR LF at a block edge", "0123456789abcd\r\n\x1a\r\n"},
      {"a 300-character line across many blocks", "before\r\n" + long_line + "\r\nafter\r\n"},
      {"a 300-character line as the last", "before\r\n" + long_line},
      {"lone CRs and LFs", "\r\r\n\n\r\n\r\r\n\n\n\rx\ny\r\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "store", c.content);
    Lines expected = PlainLines(c.content);
    for (std::size_t block_size : {kBlock, std::size_t(1), std::size_t(7), std::size_t(4096)}) {
      SCOPED_TRACE(block_size);
      Picks picks = CountAndPickEveryLine(dir / "store", block_size);
      EXPECT_EQ(picks.count, expected.size());
      Lines want = expected;
      want.push_back("");  // one past the last line reads as an empty text
      EXPECT_EQ(picks.lines, want);
    }
  }
}

TEST(TextReader, ThePickIsReadFromItsBlockOnlyWhileTheIndexHolds) {
  constexpr std::size_t kBlock = 16;
  TempDir dir;
  // Four lines of 16 bytes: line n fills block n - 1 exactly.
  const std::string store = "line number 001\rline number 002\rline number 003\rline number 004";
  WriteFile(dir / "store", store);
  LineIndex index;
  TextReader reader(kBlock);
  ASSERT_EQ(reader.Open(dir / "store"), 0);
  ASSERT_EQ(reader.CountLines(&index), 4u);
  ASSERT_EQ(index.line_ends_before, (std::vector<uint64_t>{0, 1, 2, 3}));

  auto pick = [&](uint64_t number) {
    TextReader picker(kBlock);
    EXPECT_EQ(picker.Open(dir / "store"), 0);
    picker.SeekLine(number, index);
    std::string line;
    picker.ReadLine(line);
    return line;
  };
  // The same file, grown by an append and with its first block overwritten:
  // the pick starts at its own block, so the first block is never read.
  {
    std::FILE* file = std::fopen((dir / "store").c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fputs("no line ends in ", file);
    std::fseek(file, 0, SEEK_END);
    std::fputs("\r\nappended\r\n", file);
    std::fclose(file);
  }
  EXPECT_EQ(pick(3), "line number 003");
  EXPECT_EQ(pick(4), "line number 004");

  // Another file under the name: read from its start as the plain rules say.
  WriteFile(dir / "other", "a\rb\rc\rd\re\r");
  ASSERT_EQ(std::rename((dir / "other").c_str(), (dir / "store").c_str()), 0);
  EXPECT_EQ(pick(3), "c");

  // The counted file cut shorter than it was counted: read from its start.
  WriteFile(dir / "store", "short\rstore\r");
  EXPECT_EQ(pick(2), "store");
  EXPECT_EQ(pick(4), "");

  // An index of another block size, or none, reads from the start too.
  WriteFile(dir / "store", store);
  TextReader other_size(kBlock * 2);
  ASSERT_EQ(other_size.Open(dir / "store"), 0);
  other_size.SeekLine(2, index);
  std::string line;
  other_size.ReadLine(line);
  EXPECT_EQ(line, "line number 002");
}

TEST(TextReader, KnowsWhetherItReadsTheFileAnIndexWasCountedOn) {
  TempDir dir;
  for (const std::string& content : {std::string("one\r\n"), std::string()}) {
    SCOPED_TRACE(content);
    WriteFile(dir / "store", content);
    LineIndex index;
    TextReader counter;
    ASSERT_EQ(counter.Open(dir / "store"), 0);
    counter.CountLines(&index);
    EXPECT_TRUE(counter.IsFileOf(index));
    counter.Close();
    EXPECT_FALSE(counter.IsFileOf(index));  // nothing open

    WriteFile(dir / "store", content + "appended\r\n");  // the same file, longer
    TextReader again;
    ASSERT_EQ(again.Open(dir / "store"), 0);
    EXPECT_TRUE(again.IsFileOf(index));

    // The same file cut in place has other lines: a pick drawn from the
    // count could fall past its end.
    if (!content.empty()) {
      WriteFile(dir / "store", content.substr(1));
      TextReader cut;
      ASSERT_EQ(cut.Open(dir / "store"), 0);
      EXPECT_FALSE(cut.IsFileOf(index));
    }

    WriteFile(dir / "new", content);
    ASSERT_EQ(std::rename((dir / "new").c_str(), (dir / "store").c_str()), 0);
    TextReader replaced;
    ASSERT_EQ(replaced.Open(dir / "store"), 0);
    EXPECT_FALSE(replaced.IsFileOf(index));
  }
}

TEST(TextReader, CountingFromMidFileLeavesNoIndex) {
  TempDir dir;
  WriteFile(dir / "store", "one\r\ntwo\r\nthree");
  TextReader reader(4);
  ASSERT_EQ(reader.Open(dir / "store"), 0);
  std::string line;
  reader.ReadLine(line);
  LineIndex index;
  EXPECT_EQ(reader.CountLines(&index), 2u);
  EXPECT_TRUE(index.line_ends_before.empty());
}

}  // namespace
}  // namespace rt
