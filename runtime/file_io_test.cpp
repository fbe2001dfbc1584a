#include "runtime/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "runtime/testing.h"

namespace rt {
namespace {

using rt::testing::ReadFile;
using rt::testing::TempDir;
using rt::testing::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// Names in `dir` other than the ones given: a replace leaves no file behind.
std::vector<std::string> OtherEntries(const TempDir& dir,
                                      std::initializer_list<std::string> known) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

TEST(WriteAll, WritesEveryByteThroughShortWrites) {
  // A pipe takes at most its buffer at a time: the writer must go on while
  // the reader drains it.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string data(1 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    char chunk[4096];
    ssize_t n;
    while ((n = read(ends[0], chunk, sizeof chunk)) > 0) got.append(chunk, std::size_t(n));
  });
  EXPECT_EQ(WriteAll(ends[1], data), 0);
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(got, data);
}

TEST(WriteAll, ReturnsTheDosErrorOfAFailedWrite) {
  EXPECT_EQ(WriteAll(-1, "x"), 6);  // invalid handle
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WriteAll(fd, "x"), 101);
  close(fd);
  EXPECT_EQ(WriteAll(-1, ""), 0);  // nothing to write is no write
}

TEST(WriteAll, ReportsAClosedPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteAll(ends[1], "x"), 101);
  close(ends[1]);
}

TEST(ReplaceFile, ReplacesOrCreatesKeepingTheOldMode) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file yet
    mode_t mode;
  } cases[] = {
      {"a longer file", "old content, longer than the new", 0640},
      {"a shorter file", "old", 0600},
      {"a read-only file", "old", 0444},
      {"no file", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "EXITINFO.BBS";
    if (c.before != nullptr) {
      WriteFile(path, c.before);
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    EXPECT_EQ(ReplaceFile(path, "new record", 10), 0);
    EXPECT_EQ(ReadFile(path), "new record");
    const mode_t umask_now = umask(0);
    umask(umask_now);
    const mode_t expected = c.before != nullptr ? c.mode : (0666 & ~umask_now);
    EXPECT_EQ(ModeOf(path) & 07777, expected);
    EXPECT_TRUE(S_ISREG(ModeOf(path)));
    EXPECT_TRUE(OtherEntries(dir, {"EXITINFO.BBS"}).empty());
  }
}

TEST(ReplaceFile, NeverWritesThroughAPlantedLink) {
  // Both a link at the file's own name and one at the name a temporary file
  // could once be guessed by: the target stays as it was.
  TempDir dir;
  const std::string target = dir / "target";
  WriteFile(target, "precious");
  const std::string path = dir / "EXITINFO.BBS";
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), (path + ".new").c_str()), 0);
  EXPECT_EQ(ReplaceFile(path, "record", 6), 0);
  EXPECT_EQ(ReadFile(target), "precious");
  EXPECT_TRUE(S_ISREG(ModeOf(path)));
  EXPECT_EQ(ReadFile(path), "record");
}

// A name so long that no longer name can stand beside it: the one way to
// keep a second file from being made that works for root too.
std::string LongestName() {
  return std::string(250, 'E');
}

TEST(ReplaceFile, WritesInPlaceWhereNoSecondFileCanBeMade) {
  TempDir dir;
  const std::string path = dir / LongestName();
  WriteFile(path, "old content, longer than the new");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_EQ(ReplaceFile(path, "new", 3), 0);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ModeOf(path) & 07777, mode_t(0640));
}

TEST(ReplaceFile, InPlaceNeverFollowsALinkNorWritesAFifo) {
  struct Case {
    const char* name;
    void (*plant)(const std::string& path, const std::string& target);
    int error;
  } cases[] = {
      {"a link",
       [](const std::string& path, const std::string& target) {
         ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
       },
       3},  // a link where none may be: path not found
      {"a FIFO",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       152},  // nobody reads it: drive not ready
      {"nothing", [](const std::string&, const std::string&) {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir / "target";
    WriteFile(target, "precious");
    const std::string path = dir / LongestName();
    c.plant(path, target);
    EXPECT_EQ(ReplaceFile(path, "new", 3), c.error);
    EXPECT_EQ(ReadFile(target), "precious");
  }
}

TEST(ReplaceFile, ReportsAMissingDirectory) {
  TempDir dir;
  EXPECT_EQ(ReplaceFile(dir / "nodir/EXITINFO.BBS", "x", 1), 3);
}

}  // namespace
}  // namespace rt
