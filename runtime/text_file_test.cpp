#include "runtime/text_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/testing.h"

namespace rt {
namespace {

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
      {"one\r\ntwo", {"one", "two"}},                   // last line without CR LF
      {"a\rb\r\n", {"a", "b"}},                         // CR alone ends a line
      {"a\nb\r\n", {"a\nb"}},                           // LF alone is text
      {"a\r\n\nb\r\n", {"a", "\nb"}},                   // only one LF is skipped
      {"one\r\n\x1atwo\r\nthree\r\n", {"one"}},         // nothing after Ctrl-Z
      {"ab\x1a" "cd\r\n", {"ab"}},                      // Ctrl-Z inside a line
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
  EXPECT_FALSE(reader.IsOpen());
}

TEST(TextReader, AReadErrorEndsTheFileAndIsKept) {
  TempDir dir;
  TextReader reader;
  ASSERT_EQ(reader.Open(dir.path()), 0);  // a directory opens but cannot be read
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_NE(reader.error(), 0);
}

}  // namespace
}  // namespace rt
