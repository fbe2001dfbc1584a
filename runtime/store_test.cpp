#include "runtime/store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "runtime/testing.h"

namespace rt {
namespace {

using rt::testing::ReadFile;
using rt::testing::TempDir;
using rt::testing::WriteFile;

TEST(Store, CreatesAMissingStore) {
  TempDir dir;
  EXPECT_EQ(AppendStoreLine(dir / "VIVAZU.DAT", "first"), 0);
  EXPECT_EQ(ReadFile(dir / "VIVAZU.DAT"), "first\r\n");
}

TEST(Store, AppendsToTheStoreWhateverTheCaseOfItsName) {
  TempDir dir;
  WriteFile(dir / "vivazu.dat", "old\r\n");
  EXPECT_EQ(AppendStoreLine(dir / "VIVAZU.DAT", "new"), 0);
  EXPECT_EQ(ReadFile(dir / "vivazu.dat"), "old\r\nnew\r\n");
}

TEST(Store, CutsATrailingCtrlZWithinTheLast128Bytes) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"old\r\n\x1a", "old\r\nnew\r\n"},
      {"old\r\n\x1a\x1a junk", "old\r\nnew\r\n"},
      // A Ctrl-Z further back than 128 bytes stays.
      {"a\x1a" + std::string(200, 'b'), "a\x1a" + std::string(200, 'b') + "new\r\n"},
      {std::string(127, 'c') + "\x1a", std::string(127, 'c') + "new\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "s", c.before);
    EXPECT_EQ(AppendStoreLine(dir / "s", "new"), 0);
    EXPECT_EQ(ReadFile(dir / "s"), c.after);
  }
}

TEST(Store, NeverStoresACtrlZOrAnEmptyLine) {
  TempDir dir;
  EXPECT_EQ(AppendStoreLine(dir / "s", "a\x1a" "b"), 0);
  EXPECT_EQ(AppendStoreLine(dir / "s", "\x1a\x1a"), 0);
  EXPECT_EQ(AppendStoreLine(dir / "s", ""), 0);
  EXPECT_EQ(ReadFile(dir / "s"), "ab\r\n");
}

TEST(Store, ReportsWhyItCannotAppend) {
  TempDir dir;
  EXPECT_EQ(AppendStoreLine(dir / "nodir/s", "x"), 3);
  EXPECT_EQ(AppendStoreLine(dir.path(), "x"), 5);  // a directory
}

TEST(Store, WritersOnManyNodesAtOnceLoseAndTearNothing) {
  TempDir dir;
  WriteFile(dir / "s", "start\r\n\x1a");
  constexpr int kWriters = 8;
  constexpr int kLines = 200;
  for (int w = 0; w < kWriters; ++w) {
    if (fork() == 0) {
      for (int i = 0; i < kLines; ++i) {
        std::string text = "node " + std::to_string(w) + " line " + std::to_string(i) + " ";
        text += std::string(std::size_t(40 + i % 60), char('a' + w));
        if (AppendStoreLine(dir / "s", text) != 0) _exit(1);
      }
      _exit(0);
    }
  }
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string content = ReadFile(dir / "s");
  EXPECT_EQ(content.find('\x1a'), std::string::npos);
  std::set<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    lines.insert(content.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(lines.size(), std::size_t(kWriters * kLines + 1));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kLines; ++i) {
      std::string text = "node " + std::to_string(w) + " line " + std::to_string(i) + " ";
      text += std::string(std::size_t(40 + i % 60), char('a' + w));
      EXPECT_TRUE(lines.count(text)) << text;
    }
  }
}

}  // namespace
}  // namespace rt
