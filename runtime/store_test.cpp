#include "runtime/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "runtime/testing.h"
#include "runtime/text_file.h"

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
  EXPECT_EQ(AppendStoreLine(dir / "s",
                            "a\x1a"
                            "b"),
            0);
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

// True once /proc/locks shows a process waiting for a flock on the file with
// inode `inode` ("N: -> FLOCK ... MAJ:MIN:INODE ...").
bool SomeoneWaitsForALockOn(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string file = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(file) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(Store, AReaderWaitsUntilTheWriterHasAppendedItsWholeLine) {
  TempDir dir;
  WriteFile(dir / "s", "old\r\n");
  struct stat info;
  ASSERT_EQ(stat((dir / "s").c_str(), &info), 0);

  // A writer on its own open file description, half-way through its line.
  int writer = open((dir / "s").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  ASSERT_EQ(write(writer, "half a li", 9), 9);

  std::atomic<bool> read_done = false;
  uint64_t count = 0;
  std::string last;
  std::thread reader([&] {
    TextReader store;
    EXPECT_EQ(store.Open(dir / "s", TextReader::Lock::kShared), 0);
    LineIndex index;
    count = store.CountLines(&index);
    store.Close();
    EXPECT_EQ(store.Open(dir / "s", TextReader::Lock::kShared), 0);
    store.SeekLine(count, index);
    store.ReadLine(last);
    read_done = true;
  });
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!SomeoneWaitsForALockOn(info.st_ino) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(SomeoneWaitsForALockOn(info.st_ino));
  EXPECT_FALSE(read_done);

  ASSERT_EQ(write(writer, "ne\r\n", 4), 4);
  close(writer);  // drops the lock
  reader.join();
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(last, "half a line");
}

TEST(Store, AWriterWaitsWhileAReaderHasTheStoreOpen) {
  TempDir dir;
  WriteFile(dir / "s", "old\r\n");
  TextReader store;
  ASSERT_EQ(store.Open(dir / "s", TextReader::Lock::kShared), 0);
  int writer = open((dir / "s").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  // A second reader shares the lock.
  TextReader second;
  EXPECT_EQ(second.Open(dir / "s", TextReader::Lock::kShared), 0);
  store.Close();
  EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);
  second.Close();
  EXPECT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  close(writer);
}

}  // namespace
}  // namespace rt
