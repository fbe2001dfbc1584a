/*
 * Runs the store's appends and line removals on real files, each test in a directory of its own,
 * and compares the bytes left behind. Contention is real too: forked writers, a reader thread and
 * hand-held flock() locks meet on one store, and /proc/locks tells when the other side has begun
 * to wait. The last two tests put failing calls under an append, to see what is left in the store
 * and in the error log.
 */
#include "runtime/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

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
  // An append puts no line end before its text, so in the last case "new" follows the 127 bytes
  // directly. In the third case the file has 202 bytes and its last 128 begin at offset 74, so the
  // Ctrl-Z at offset 1 is out of reach.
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
  // The literal is in two pieces because "\x1ab" would be read as one longer hex escape.
  EXPECT_EQ(AppendStoreLine(dir / "s",
                            "a\x1a"
                            "b"),
            0);
  // Only Ctrl-Z bytes: nothing is left once they are dropped, so not even a CR LF may be written.
  EXPECT_EQ(AppendStoreLine(dir / "s", "\x1a\x1a"), 0);
  EXPECT_EQ(AppendStoreLine(dir / "s", ""), 0);
  EXPECT_EQ(ReadFile(dir / "s"), "ab\r\n");
}

TEST(Store, ReportsWhyItCannotAppend) {
  TempDir dir;
  // DOS error 3 is "path not found" and 5 is "access denied".
  EXPECT_EQ(AppendStoreLine(dir / "nodir/s", "x"), 3);
  EXPECT_EQ(AppendStoreLine(dir.path(), "x"), 5);  // a directory
}

TEST(Store, WritersOnManyNodesAtOnceLoseAndTearNothing) {
  TempDir dir;
  // The Ctrl-Z at the end must be cut by whichever writer comes first, and by no later one at the
  // cost of a line.
  WriteFile(dir / "s", "start\r\n\x1a");
  constexpr int kWriters = 8;
  constexpr int kLines = 200;
  for (int w = 0; w < kWriters; ++w) {
    // Each child opens the store for itself, so the children's locks exclude one another. They
    // leave through _exit, which keeps them from running the rest of the test program.
    if (fork() == 0) {
      for (int i = 0; i < kLines; ++i) {
        std::string text = "node " + std::to_string(w) + " line " + std::to_string(i) + " ";
        // Lengths run from 40 to 99 and each writer has its own letter, so a piece of one line
        // inside another would match no expected text.
        text += std::string(std::size_t(40 + i % 60), char('a' + w));
        if (AppendStoreLine(dir / "s", text) != 0) _exit(1);
      }
      _exit(0);
    }
  }
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    // Takes the children in whatever order they end; the count of calls matches the count of
    // forks.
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
  // 8 writers with 200 lines each and the "start" line make 1601 different lines. A torn or lost
  // line would also fail the search by text below.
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
  // The colon before and the space after keep inode 12 from matching 112 or 123.
  const std::string file = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(file) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The reader must not count or read a half-written line, so its open has to wait for the writer's
// exclusive lock. The test stops the writer in mid-line, waits until the reader is seen waiting,
// and only then finishes the line.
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
  // Plain variables are enough here: the reader thread writes them, and they are looked at only
  // after join().
  uint64_t count = 0;
  std::string last;
  std::thread reader([&] {
    TextReader store;
    EXPECT_EQ(store.Open(dir / "s", TextReader::Lock::kShared), 0);
    LineIndex index;
    count = store.CountLines(&index);
    store.Close();
    // The store is opened a second time, so the line is found through the index made during the
    // first opening.
    EXPECT_EQ(store.Open(dir / "s", TextReader::Lock::kShared), 0);
    store.SeekLine(count, index);
    store.ReadLine(last);
    read_done = true;
  });
  // Polling shows that the reader has really reached the lock, which a fixed sleep could not. The
  // limit of 20 seconds turns a reader that never waits into a failed test instead of a hang.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!SomeoneWaitsForALockOn(info.st_ino) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(SomeoneWaitsForALockOn(info.st_ino));
  EXPECT_FALSE(read_done);

  ASSERT_EQ(write(writer, "ne\r\n", 4), 4);
  close(writer);  // drops the lock
  reader.join();
  // "old" and the finished line. The nine bytes written first and the four after them must read as
  // one line.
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
  // LOCK_NB makes flock() fail at once instead of waiting, so the test can ask whether the lock is
  // free without blocking itself.
  EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  // A second reader shares the lock.
  TextReader second;
  EXPECT_EQ(second.Open(dir / "s", TextReader::Lock::kShared), 0);
  store.Close();
  // Closing the first reader is not enough: the shared lock of the second still keeps the writer
  // out.
  EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);
  second.Close();
  EXPECT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  close(writer);
}

// One removal: the store's bytes before and after, the line numbers asked for, and the line count
// the rewrite must report, which is taken before anything is removed.
struct RemoveCase {
  const char* name;
  std::string before;
  std::vector<uint64_t> numbers;
  std::string after;
  uint64_t lines_before;
};

TEST(RemoveStoreLines, RemovesWholeLinesAsThePickersNumberThem) {
  const RemoveCase cases[] = {
      {"first", "one\r\ntwo\r\nthree\r\n", {1}, "two\r\nthree\r\n", 3},
      {"last", "one\r\ntwo\r\nthree\r\n", {3}, "one\r\ntwo\r\n", 3},
      {"several, any order, repeated", "a\r\nb\r\nc\r\nd\r\n", {4, 2, 4}, "a\r\nc\r\n", 4},
      {"all", "a\r\nb\r\n", {1, 2}, "", 2},
      {"a last line without its end", "a\r\nb", {2}, "a\r\n", 2},
      {"a CR alone ends a line", "a\rb\r\nc\r\n", {2}, "a\rc\r\n", 3},
      {"an LF alone is text", "a\nb\r\nc\r\n", {1}, "c\r\n", 2},
      {"empty lines count", "\r\n\r\nx\r\n", {2}, "\r\nx\r\n", 3},
      {"a long line goes whole", std::string(300, 'l') + "\r\nshort\r\n", {1}, "short\r\n", 2},
      {"what follows a Ctrl-Z stays",
       "a\r\nb\r\n\x1a"
       "hidden\r\n",
       {2},
       "a\r\n\x1a"
       "hidden\r\n",
       2},
      {"a line cut by a Ctrl-Z", "a\r\nbb\x1a\r\n", {2}, "a\r\n\x1a\r\n", 2},
      {"nothing asked", "a\r\n", {}, "a\r\n", 1},
      // The LF that begins line 3 would end line 1 once they meet.
      {"a line end made whole", "a\rb\r\n\nc\r\n", {2}, "a\r\n\nc\r\n", 3},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "VIVAZU.DAT", c.before);
    const StoreRewrite result = RemoveStoreLines(dir / "VIVAZU.DAT", c.numbers);
    EXPECT_FALSE(result.failure.failed) << result.failure.os_error << " " << result.failure.path;
    EXPECT_EQ(result.lines_before, c.lines_before);
    EXPECT_EQ(result.missing_line, 0u);
    EXPECT_EQ(ReadFile(dir / "VIVAZU.DAT"), c.after);
    // The backup holds the old bytes in every case, also when no line was asked for.
    EXPECT_EQ(ReadFile(dir / "VIVAZU.DAT.bak"), c.before);
  }
}

// Names in `dir` other than `expected`, sorted.
std::set<std::string> Entries(const TempDir& dir) {
  // Takes every entry by its bare file name, so a backup or a new store left behind shows up in
  // the comparison.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(RemoveStoreLines, ANumberPastTheLastLineChangesNothing) {
  TempDir dir;
  WriteFile(dir / "VIVAZU.DAT",
            "a\r\nb\r\n\x1a"
            "c\r\n");
  const StoreRewrite result = RemoveStoreLines(dir / "VIVAZU.DAT", {1, 5, 3});
  EXPECT_FALSE(result.failure.failed);
  EXPECT_EQ(result.lines_before, 2u);
  EXPECT_EQ(result.missing_line, 3u);
  EXPECT_EQ(ReadFile(dir / "VIVAZU.DAT"),
            "a\r\nb\r\n\x1a"
            "c\r\n");
  // No backup and no half-made new store may be left either.
  EXPECT_EQ(Entries(dir), std::set<std::string>{"VIVAZU.DAT"});
}

// An append makes a missing store, but a removal must report ENOENT and leave the directory empty.
TEST(RemoveStoreLines, AMissingStoreIsNotMade) {
  TempDir dir;
  const StoreRewrite result = RemoveStoreLines(dir / "VIVAZU.DAT", {1});
  EXPECT_TRUE(result.failure.failed);
  EXPECT_EQ(result.failure.os_error, ENOENT);
  EXPECT_EQ(result.failure.path, dir / "VIVAZU.DAT");
  EXPECT_TRUE(Entries(dir).empty());
}

TEST(RemoveStoreLines, TheNewStoreAndTheBackupKeepTheStoresPermissionsAndGroup) {
  TempDir dir;
  const std::string store = dir / "VIVAZU.DAT";
  WriteFile(store, "a\r\nb\r\n");
  // chmod() sets the exact bits, whatever the umask took away when the file was made.
  ASSERT_EQ(chmod(store.c_str(), 0664), 0);
  // A group this user may give: root any, others their own.
  const gid_t group = geteuid() == 0 ? 4242 : getegid();
  // An owner of -1 leaves the owner as it is and changes only the group.
  ASSERT_EQ(chown(store.c_str(), uid_t(-1), group), 0);
  // An older backup with tighter permissions is already there. The rewrite must replace its
  // content and not let its mode 0600 live on.
  WriteFile(dir / "VIVAZU.DAT.bak", "older backup\r\n");
  ASSERT_EQ(chmod((dir / "VIVAZU.DAT.bak").c_str(), 0600), 0);

  EXPECT_FALSE(RemoveStoreLines(store, {1}).failure.failed);
  for (const std::string& path : {store, dir / "VIVAZU.DAT.bak"}) {
    SCOPED_TRACE(path);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits with setuid,
    // setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, mode_t(0664));
    EXPECT_EQ(info.st_gid, group);
  }
  EXPECT_EQ(ReadFile(dir / "VIVAZU.DAT.bak"), "a\r\nb\r\n");
  EXPECT_EQ((Entries(dir)), (std::set<std::string>{"VIVAZU.DAT", "VIVAZU.DAT.bak"}));
}

TEST(RemoveStoreLines, AStoreBehindALinkIsRewrittenWhereTheLinkLeads) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "data").c_str(), 0755), 0);
  WriteFile(dir / "data/VIVAZU.DAT", "a\r\nb\r\n");
  // The link's target is relative to the directory that holds the link, so it leads to
  // data/VIVAZU.DAT inside the temporary directory.
  ASSERT_EQ(symlink("data/VIVAZU.DAT", (dir / "VIVAZU.DAT").c_str()), 0);
  EXPECT_FALSE(RemoveStoreLines(dir / "VIVAZU.DAT", {2}).failure.failed);
  struct stat info;
  // lstat() looks at the link itself. A rename onto the link's own name would have put a regular
  // file there and left the store in data untouched.
  ASSERT_EQ(lstat((dir / "VIVAZU.DAT").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile(dir / "data/VIVAZU.DAT"), "a\r\n");
  EXPECT_EQ(ReadFile(dir / "data/VIVAZU.DAT.bak"), "a\r\nb\r\n");
}

// A child process that appends `text` to `store` and exits with 0 when that
// worked. It closes its copy of `parents_lock`, which would hold the
// parent's lock as long as the child lives.
pid_t AppendInChild(const std::string& store, const std::string& text, int parents_lock) {
  const pid_t child = fork();
  if (child == 0) {
    close(parents_lock);
    _exit(AppendStoreLine(store, text) == 0 ? 0 : 1);
  }
  return child;
}

int ExitCodeOf(pid_t child) {
  int status = 0;
  // -1 stands for a child that could not be waited for or was ended by a signal, so it never
  // passes for an exit code.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Store, AWriterThatOpenedTheStoreBeforeARewriteAppendsToTheNewStore) {
  TempDir dir;
  const std::string store = dir / "VIVAZU.DAT";
  WriteFile(store, "old one\r\nold two\r\n");
  struct stat info;
  ASSERT_EQ(stat(store.c_str(), &info), 0);

  // Hold the writers' lock as a rewrite does; the writer opens the old store
  // and waits for the lock on it.
  int rewrite = open(store.c_str(), O_RDWR);
  ASSERT_GE(rewrite, 0);
  // The lock must be held before the child starts, or the child could append at once and the test
  // would not reach the case it is about.
  ASSERT_EQ(flock(rewrite, LOCK_EX), 0);
  const pid_t writer = AppendInChild(store, "appended meanwhile", rewrite);
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!SomeoneWaitsForALockOn(info.st_ino) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // From here on the writer has the old file open and is past its first look at the name.
  // Replacing the store earlier would let it open the new file straight away.
  ASSERT_TRUE(SomeoneWaitsForALockOn(info.st_ino));

  // The new store takes the old one's place, then the lock goes.
  WriteFile(dir / "new", "old two\r\n");
  // rename() gives the name to another inode, while the writer goes on waiting for the lock on the
  // old one.
  ASSERT_EQ(rename((dir / "new").c_str(), store.c_str()), 0);
  close(rewrite);
  EXPECT_EQ(ExitCodeOf(writer), 0);
  // A line written to the old file would be gone with it, so finding it here shows that the writer
  // looked the name up again after getting the lock.
  EXPECT_EQ(ReadFile(store), "old two\r\nappended meanwhile\r\n");
}

TEST(Store, WritersAndRewritesAtOnceLoseAndTearNothing) {
  TempDir dir;
  const std::string store = dir / "VIVAZU.DAT";
  // 20 rewrites take one line each from the front, and appends only add at the end. With 40 seeds
  // the first line is therefore a seed each time, and no writer's line is ever removed.
  constexpr int kSeeds = 40;
  std::string seeds;
  for (int i = 0; i < kSeeds; ++i) seeds += "seed " + std::to_string(i) + "\r\n";
  WriteFile(store, seeds);
  constexpr int kWriters = 8;
  constexpr int kLines = 100;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    if (child == 0) {
      for (int i = 0; i < kLines; ++i) {
        if (AppendStoreLine(store, "w" + std::to_string(w) + " " + std::to_string(i)) != 0) {
          _exit(1);
        }
      }
      _exit(0);
    }
    writers.push_back(child);
  }
  // Each rewrite removes the first line, always a seed.
  for (int i = 0; i < kSeeds / 2; ++i) {
    // Runs in the parent while the children append, so rewrites and appends compete for the same
    // lock.
    ASSERT_FALSE(RemoveStoreLines(store, {1}).failure.failed);
  }
  for (pid_t writer : writers) EXPECT_EQ(ExitCodeOf(writer), 0);

  std::vector<std::string> lines;
  std::istringstream content(ReadFile(store));
  for (std::string line; std::getline(content, line);) {
    ASSERT_FALSE(line.empty());
    // getline() cuts at the LF, so the CR must be the last character left; a line without it was
    // torn.
    ASSERT_EQ(line.back(), '\r');
    lines.push_back(line.substr(0, line.size() - 1));
  }
  // A multiset keeps repeats, so a line stored twice fails the test as a lost one does. Expected
  // are seeds 20 to 39 and 8 times 100 appended lines, 820 in all, in any order.
  std::multiset<std::string> expected;
  for (int i = kSeeds / 2; i < kSeeds; ++i) expected.insert("seed " + std::to_string(i));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kLines; ++i)
      expected.insert("w" + std::to_string(w) + " " + std::to_string(i));
  }
  EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()), expected);
}

// Each fault makes one append fail for good. The store must then hold either its old bytes or the
// whole new line, never a part of it, and the log entry must say which outcome is possible.
TEST(Store, AnAppendTheFileSystemRefusesIsNotStoredAndLeavesNoTornLine) {
  using rt::testing::FailingStoreFiles;
  using Fault = FailingStoreFiles::Fault;
  const std::string before = "one\r\ntwo\r\n";
  const std::string rumour = "a rumour the disk did not take";
  struct Case {
    Fault fault;
    int dos_error;
    std::string reason;
    // After a failed close the line has been flushed already, and after a
    // failed cut back it is still there: it stays, whole, and the log tells
    // the sysop it may be there.
    std::string after;
    bool may_be_stored;
  } cases[] = {
      {Fault::kShortWrite, 29, "No space left on device", before, false},
      {Fault::kWriteNoSpace, 29, "No space left on device", before, false},
      {Fault::kWriteQuota, 29, "Disk quota exceeded", before, false},
      {Fault::kSyncIo, 29, "Input/output error", before, false},
      {Fault::kSyncTimeout, 29, "Connection timed out", before, false},
      {Fault::kSyncIoNoCut, 29, "Input/output error", before + rumour + "\r\n", true},
      {Fault::kCloseIo, 29, "Input/output error", before + rumour + "\r\n", true},
      // The store's directory cannot be asked whether the name changed.
      {Fault::kRefreshIo, 29, "Input/output error", before, false},
      // The read of the store's tail fails on each new open and lock.
      {Fault::kTailReadIo, 29, "Input/output error", before, false},
      // Every open finds the file at the name gone: the writer gives up.
      {Fault::kOpenStale, 29, "Stale file handle", before, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason + " " + std::to_string(int(c.fault)));
    TempDir dir;
    WriteFile(dir / "VIVAZU.DAT", before);
    rt::testing::RecordingLog log;
    int result;
    {
      // The faults are confined to this block, so the append of "next" further down works on the
      // store as the failure left it.
      FailingStoreFiles failing(c.fault);
      result = AppendStoreLine(dir / "VIVAZU.DAT", rumour);
    }
    EXPECT_NE(result, 0);
    EXPECT_EQ(ReadFile(dir / "VIVAZU.DAT"), c.after);
    // One failed append makes one log entry, which carries the path, the reason and the rumour
    // together.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.Has("could not store a rumour in " + dir / "VIVAZU.DAT" + ": " + c.reason));
    EXPECT_TRUE(log.Has("the rumour: " + rumour));
    EXPECT_EQ(log.Has("it may be in the store all the same"), c.may_be_stored);
    // The next append goes on a line of its own.
    EXPECT_EQ(AppendStoreLine(dir / "VIVAZU.DAT", "next"), 0);
    // A fragment left without its line end would show here, with "next" glued to it.
    EXPECT_EQ(ReadFile(dir / "VIVAZU.DAT"), c.after + "next\r\n");
  }
}

TEST(Store, AWriterWhoseCallFailsBeforeItsLineIsInTheStoreStartsAgainAndStoresItOnce) {
  using rt::testing::FailingStoreFiles;
  using Fault = FailingStoreFiles::Fault;
  // The open finds the file the name led to gone (a rewrite replaced it),
  // on the first open, on the one after a failed read, or on every one
  // until the writer refreshes the directory; the read of the tail fails
  // before anything is written; the flush fails after the write, and the
  // cut back takes the line out again.
  for (Fault fault : {Fault::kOpenStaleOnce, Fault::kTailReadIoThenOpenStale,
                      Fault::kOpenStaleUntilRefresh, Fault::kTailReadIoOnce, Fault::kSyncIoOnce}) {
    // The faults differ in where the first attempt breaks off, but the outcome must be the same
    // for all: success, one copy of the line and a silent log.
    SCOPED_TRACE(int(fault));
    TempDir dir;
    WriteFile(dir / "VIVAZU.DAT", "one\r\n");
    rt::testing::RecordingLog log;
    {
      FailingStoreFiles failing(fault);
      EXPECT_EQ(AppendStoreLine(dir / "VIVAZU.DAT", "a rumour"), 0);
    }
    // After the failed flush the line was already in the file, so a new attempt without the cut
    // back would leave it there twice.
    EXPECT_EQ(ReadFile(dir / "VIVAZU.DAT"), "one\r\na rumour\r\n");
    // An attempt that fails and is made good by a later one is not reported to the sysop.
    EXPECT_TRUE(log.lines.empty());
  }
}

}  // namespace
}  // namespace rt
