/*
 * Exercises the file routines of the run time against real files, links, FIFOs, pipes and devices,
 * and checks the DOS error number, the content and the mode left behind. Several tests walk a
 * table of cases, and where they need files there each turn gets its own temporary directory, so
 * one case cannot disturb the next. Cases with a link or file of another user need root to set up,
 * and are skipped or cut short without it. The umask, the SIGPIPE setting and the status call
 * belong to the whole process; the umask and the status call are put back by the tests that change
 * them.
 */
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

// Uses lstat(), so a symbolic link is reported as a link and not as the file it leads to. The
// result holds the type bits as well: callers mask with 07777 for the permissions or ask S_ISREG.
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
  // One megabyte is far more than a Linux pipe holds by default (64 KiB), so the write cannot
  // finish unless the reader runs at the same time in its own thread.
  const std::string data(1 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    char chunk[4096];
    ssize_t n;
    while ((n = read(ends[0], chunk, sizeof chunk)) > 0) got.append(chunk, std::size_t(n));
  });
  EXPECT_EQ(WriteAll(ends[1], data), 0);
  // The reader's loop ends only at end of file, which comes when the last write end is closed;
  // joining before this would hang. `got` is looked at only after the join, so the two threads
  // never use it at once.
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(got, data);
}

TEST(WriteAll, ReturnsTheDosErrorOfAFailedWrite) {
  EXPECT_EQ(WriteAll(-1, "x"), 6);  // invalid handle
  // Opening /dev/full works, but each write to it fails with ENOSPC, which gives a disk write
  // error without filling a disk.
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WriteAll(fd, "x"), 101);
  close(fd);
  // The invalid descriptor shows that an empty write succeeds without one: the same descriptor
  // gave 6 above for a single byte.
  EXPECT_EQ(WriteAll(-1, ""), 0);  // nothing to write is no write
}

TEST(WriteAll, ReportsAClosedPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  // By default SIGPIPE would end the test program at the write. Ignored, it lets write() fail with
  // EPIPE, which WriteAll turns into 101.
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
      // chmod() sets the mode exactly, whereas a mode given at creation is cut by the umask. The
      // 0444 case can still be replaced because a rename needs write permission on the directory,
      // not on the old file.
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    EXPECT_EQ(ReplaceFile(path, "new record", 10), 0);
    EXPECT_EQ(ReadFile(path), "new record");
    // The umask can be read only by setting it, hence the second call that puts it back. With a
    // umask of 022, a file that had no predecessor is expected to get 0666 & ~022 = 0644.
    const mode_t umask_now = umask(0);
    umask(umask_now);
    const mode_t expected = c.before != nullptr ? c.mode : (0666 & ~umask_now);
    EXPECT_EQ(ModeOf(path) & 07777, expected);
    EXPECT_TRUE(S_ISREG(ModeOf(path)));
    EXPECT_TRUE(OtherEntries(dir, {"EXITINFO.BBS"}).empty());
  }
}

TEST(ReplaceFile, KeepsTheOldOwnerWhereAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file another user's";
  TempDir dir;
  const std::string path = dir / "EXITINFO.BBS";
  WriteFile(path, "old");
  // The user and group numbers differ, so a mix-up of the two would show. No account needs to
  // exist for either.
  ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
  EXPECT_EQ(ReplaceFile(path, "new", 3), 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, uid_t(4242));
  EXPECT_EQ(info.st_gid, gid_t(4343));
}

TEST(ReplaceFile, NeverWritesThroughAPlantedLink) {
  // Both a link at the file's own name and one at the name a temporary file
  // could once be guessed by: the target stays as it was.
  TempDir dir;
  const std::string target = dir / "target";
  WriteFile(target, "precious");
  const std::string path = dir / "EXITINFO.BBS";
  // Both links belong to the user running the test, so it is the rename that protects the target
  // here: it replaces the link itself, and the name ends up as a regular file.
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
  // Linux file systems usually allow 255 bytes in a name. 250 is still valid for the file itself
  // but leaves only five for the random ending, so making the second file fails.
  return std::string(250, 'E');
}

TEST(ReplaceFile, WritesInPlaceWhereNoSecondFileCanBeMade) {
  TempDir dir;
  const std::string path = dir / LongestName();
  WriteFile(path, "old content, longer than the new");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // The old content has 32 bytes and the new 3, so a write in place that did not also cut the file
  // would leave 29 old bytes behind.
  EXPECT_EQ(ReplaceFile(path, "new", 3), 0);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ModeOf(path) & 07777, mode_t(0640));
}

TEST(ReplaceFile, InPlaceNeverFollowsALinkNorWritesAFifo) {
  struct Case {
    const char* name;
    // A lambda without captures converts to this plain function pointer. An ASSERT that fails
    // inside one returns from the lambda only, so the case would still go on to ReplaceFile.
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
    // With nothing at the name the result is 2: the fallback writes a file that exists but does
    // not create one.
    EXPECT_EQ(ReplaceFile(path, "new", 3), c.error);
    EXPECT_EQ(ReadFile(target), "precious");
  }
}

TEST(ReplaceFile, ReportsAMissingDirectory) {
  TempDir dir;
  // The directory itself is missing, so neither a second file nor a write in place is possible,
  // and the answer is path not found (3) rather than file not found (2).
  EXPECT_EQ(ReplaceFile(dir / "nodir/EXITINFO.BBS", "x", 1), 3);
}

TEST(OpenInputFile, TakesNoFifoNorDeviceAndNeverWaits) {
  TempDir dir;
  WriteFile(dir / "file", "text");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "fifo-link").c_str()), 0);
  std::filesystem::create_directory(dir / "sub");
  struct Case {
    std::string path;
    int flags;
    int error;
  } cases[] = {
      {dir / "file", O_RDONLY, 0},      {dir / "file", O_RDWR, 0},
      {dir / "link", O_RDONLY, 0},  // a link to an input is followed
      {dir / "fifo", O_RDONLY, 2},  // would wait for a writer
      {dir / "fifo", O_RDWR, 2},    // would wait in read()
      {dir / "fifo-link", O_RDONLY, 2}, {"/dev/null", O_RDONLY, 2},
      {dir / "missing", O_RDONLY, 2},   {dir / "nodir/missing", O_RDONLY, 3},
      {dir / "sub", O_RDONLY, 2},  // a directory is no file to read
      {dir / "sub", O_RDWR, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.flags == O_RDWR ? " read-write" : ""));
    OpenedFile file = OpenInputFile(c.path, c.flags);
    EXPECT_EQ(file.error, c.error);
    EXPECT_EQ(file.ok(), c.error == 0);
    if (!file.ok()) continue;
    // The descriptor handed out must block as usual, whatever the open needed to avoid waiting,
    // and must not leak into a program started later.
    EXPECT_EQ(fcntl(file.fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(file.fd, F_GETFD) & FD_CLOEXEC, 0);
    char got[8];
    // The buffer has room for 8 bytes and "text" has 4, so a result of 4 means the whole file was
    // read from its start.
    EXPECT_EQ(read(file.fd, got, sizeof got), 4);
    close(file.fd);
  }
}

// A symbolic link at `path` to `target`, made as another user would.
void PlantLink(const std::string& target, const std::string& path, uid_t owner) {
  // A failed ASSERT returns from this helper only, and the calling test goes on.
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  // lchown() changes the link and not its target. Giving it to another user takes root, so callers
  // check geteuid() first.
  ASSERT_EQ(lchown(path.c_str(), owner, owner), 0);
}

// The tests that use this run as root, so the number is neither this program's user nor root. The
// expected log text further down spells it out as 4242 and must change with it.
constexpr uid_t kOtherUser = 4242;

// The status call after the open fails as NFS fails it on a file another
// machine renamed a new one over, while `stale_calls_left` lasts.
int stale_calls_left = 0;
// FileStatusCall is a plain function pointer and can carry no state, so the count lives in the
// variable above. Each failing call takes one off; at zero the real fstat() answers.
int StaleThenOsStatus(int fd, struct stat* info) {
  if (stale_calls_left > 0) {
    --stale_calls_left;
    errno = ESTALE;
    return -1;
  }
  return fstat(fd, info);
}

TEST(OpenInputFile, OpensTheNameAgainWhileTheFileItGaveIsStale) {
  TempDir dir;
  WriteFile(dir / "VIVAZU.DAT", "one\r\n");
  const FileStatusCall os_status = SetFileStatusCall(&StaleThenOsStatus);
  // Two calls fail and the third reaches fstat(), so the file must be opened three times before it
  // is accepted, leaving the count at 0.
  stale_calls_left = 2;
  OpenedFile file = OpenInputFile(dir / "VIVAZU.DAT", O_RDONLY);
  EXPECT_TRUE(file.ok());
  EXPECT_EQ(stale_calls_left, 0);
  if (file.ok()) close(file.fd);
  // A file system that calls every file stale: the reader gives up, soon.
  constexpr int kEvery = 1 << 20;
  stale_calls_left = kEvery;
  file = OpenInputFile(dir / "VIVAZU.DAT", O_RDONLY);
  EXPECT_FALSE(file.ok());
  EXPECT_EQ(file.os_error, ESTALE);
  // Each status call takes one from 1,048,576, so a rest above 1,047,576 means fewer than 1000
  // tries were made. The exact limit is left free.
  EXPECT_GT(stale_calls_left, kEvery - 1000);
  // Later tests share the counter and the status call, so both go back to how they were.
  stale_calls_left = 0;
  SetFileStatusCall(os_status);
}

TEST(OpenOutputFile, NeverFollowsALinkAnotherUserPlanted) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  struct Case {
    const char* name;
    int flags;
    bool target_exists;
  } cases[] = {
      {"append to an existing target", O_WRONLY | O_APPEND, true},
      {"truncate an existing target", O_WRONLY | O_TRUNC, true},
      {"create a missing target", O_WRONLY | O_TRUNC, false},
      {"read and append", O_RDWR | O_APPEND, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir / "target";
    if (c.target_exists) WriteFile(target, "precious");
    PlantLink(target, dir / "ra.log", kOtherUser);
    OpenedFile file = OpenOutputFile(dir / "ra.log", c.flags);
    EXPECT_FALSE(file.ok());
    // The refusal is access denied (5), while OpenInputFile reports a planted link as a missing
    // file (2).
    EXPECT_EQ(file.error, 5);
    // For the missing target this proves that no file was created through the link; a plain open()
    // with O_CREAT would follow it and make one.
    EXPECT_EQ(std::filesystem::exists(target), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(ReadFile(target), "precious");
    }
  }
}

TEST(OpenInputFile, FollowsOnlyLinksOfThisUserOrRootAndLogsEveryRefusal) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  TempDir dir;
  WriteFile(dir / "secret", "root only");
  // Root can read the file despite mode 0600, so the refusal below can come only from who owns the
  // link, not from the permissions.
  ASSERT_EQ(chmod((dir / "secret").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "VIVAZU.CTL");
  struct Case {
    const char* name;
    uid_t owner;
    int error;
    const char* logged;  // nullptr: nothing
  } cases[] = {
      {"own link", 0, 0, nullptr},
      {"planted link", kOtherUser, 2, "refused the symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new log for each case, so that the line count below covers this case alone.
    testing::RecordingLog log;
    const std::string link = dir / c.name;
    PlantLink(dir / "secret", link, c.owner);
    OpenedFile file = OpenInputFile(link, O_RDONLY);
    EXPECT_EQ(file.error, c.error);
    if (file.ok()) close(file.fd);
    if (c.logged == nullptr) {
      EXPECT_TRUE(log.lines.empty());
    } else {
      // ASSERT rather than EXPECT, because the next check reads lines[0], which must exist.
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0], c.logged + (" " + link + " -> " + (dir / "secret")) +
                                  ": it belongs to uid 4242, neither this program's user nor root");
    }
  }
  testing::RecordingLog log;
  EXPECT_EQ(OpenInputFile(dir / "VIVAZU.CTL", O_RDONLY).error, 2);
  EXPECT_EQ(log.lines, std::vector<std::string>{"refused to read " + (dir / "VIVAZU.CTL") +
                                                ": it is a directory; taken as missing"});
}

TEST(ReplaceFile, ThroughAnOwnLinkKeepsTheModeOfTheFileItLedTo) {
  TempDir dir;
  WriteFile(dir / "record", "old");
  ASSERT_EQ(chmod((dir / "record").c_str(), 0600), 0);
  // The relative target is looked up from the directory that holds the link, so it leads to the
  // file made above.
  ASSERT_EQ(symlink("record", (dir / "EXITINFO.BBS").c_str()), 0);
  // With no umask, a mode that was not carried over could come out as wide as 0666 instead of
  // 0600.
  const mode_t mask = umask(0);  // the widest a new file could get
  EXPECT_EQ(ReplaceFile(dir / "EXITINFO.BBS", "new", 3), 0);
  umask(mask);
  EXPECT_EQ(ReadFile(dir / "EXITINFO.BBS"), "new");
  // ModeOf does not follow links, and a link itself shows 0777 on Linux, so 0600 also tells that a
  // regular file has taken the link's place.
  EXPECT_EQ(ModeOf(dir / "EXITINFO.BBS") & 07777, mode_t(0600));
  // Only the mode is taken from the file behind the link; its content stays, since the new record
  // goes to the name and not through it.
  EXPECT_EQ(ReadFile(dir / "record"), "old");
}

TEST(OpenOutputFile, CreatesAppendsTruncatesAndFollowsOwnLinks) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file yet
    bool own_link;       // the name is this user's own link to the file
    int flags;
    const char* after;
  } cases[] = {
      {"new file", nullptr, false, O_WRONLY | O_APPEND, "line"},
      {"append", "old ", false, O_WRONLY | O_APPEND, "old line"},
      {"truncate", "old content", false, O_WRONLY | O_TRUNC, "line"},
      {"own link, append", "old ", true, O_WRONLY | O_APPEND, "old line"},
      {"own dangling link", nullptr, true, O_RDWR | O_APPEND, "line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file_path = dir / "USERDOES.1";
    if (c.before != nullptr) WriteFile(file_path, c.before);
    std::string name = file_path;
    if (c.own_link) {
      name = dir / "link";
      // In the dangling case the target does not exist yet, and opening the link must create it.
      // This is allowed because the link is this user's own.
      ASSERT_EQ(symlink("USERDOES.1", name.c_str()), 0);
    }
    OpenedFile file = OpenOutputFile(name, c.flags);
    ASSERT_TRUE(file.ok()) << file.error;
    EXPECT_EQ(fcntl(file.fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(WriteAll(file.fd, "line"), 0);
    close(file.fd);
    // Reads the file by its real name, so in the link cases the text must have arrived at the
    // target.
    EXPECT_EQ(ReadFile(file_path), c.after);
  }
}

TEST(OpenOutputFile, RefusesWhatIsNoRegularFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "sub");
  struct Case {
    std::string path;
    int flags;
    int error;
  } cases[] = {
      {dir / "fifo", O_WRONLY | O_APPEND, 152},  // nobody reads it
      {dir / "fifo", O_RDWR | O_APPEND, 5},     {dir / "sub", O_WRONLY | O_APPEND, 5},
      {"/dev/null", O_WRONLY | O_TRUNC, 5},     {dir / "nodir/file", O_WRONLY | O_TRUNC, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    OpenedFile file = OpenOutputFile(c.path, c.flags);
    EXPECT_FALSE(file.ok());
    EXPECT_EQ(file.error, c.error);
  }
}

TEST(OpenOutputStream, TakesAFifoWithAReaderAndADeviceButNeverWaits) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(OpenOutputStream(fifo).error, 152);

  // O_NONBLOCK lets this open return before there is a writer. Without it the test would wait
  // forever, as the same thread opens the writing end next.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  OpenedFile piped = OpenOutputStream(fifo);
  ASSERT_TRUE(piped.ok()) << piped.error;
  EXPECT_EQ(fcntl(piped.fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(WriteAll(piped.fd, "rumour"), 0);
  close(piped.fd);
  char got[16];
  // The six bytes of "rumour" stay in the FIFO after the writer has closed, because the reader was
  // open all along.
  EXPECT_EQ(read(reader, got, sizeof got), 6);
  close(reader);

  OpenedFile device = OpenOutputStream("/dev/null");
  EXPECT_TRUE(device.ok());
  close(device.fd);
}

TEST(OpenOutputStream, FollowsAnOwnLinkIntoProcLikeStandardOutput) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  TempDir dir;
  const std::string link = dir / "out";
  // The link leads through /proc/self/fd to the pipe's writing end, the way /dev/stdout leads to
  // standard output. Opening it gives a new descriptor for the same pipe, so what is written comes
  // out at ends[0].
  ASSERT_EQ(symlink(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), link.c_str()), 0);
  OpenedFile file = OpenOutputStream(link);
  ASSERT_TRUE(file.ok()) << file.error;
  EXPECT_EQ(WriteAll(file.fd, "rumour"), 0);
  close(file.fd);
  close(ends[1]);
  char got[16];
  EXPECT_EQ(read(ends[0], got, sizeof got), 6);
  close(ends[0]);
}

TEST(OpenOutputStream, EmptiesAnOldFileButNotThroughAPlantedLink) {
  TempDir dir;
  WriteFile(dir / "NEWS.ANS", "old content");
  OpenedFile file = OpenOutputStream(dir / "NEWS.ANS");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(WriteAll(file.fd, "new"), 0);
  close(file.fd);
  EXPECT_EQ(ReadFile(dir / "NEWS.ANS"), "new");
  // A return instead of a skip, since the first half has already been checked for every user; only
  // planting the link needs root.
  if (geteuid() != 0) return;
  WriteFile(dir / "target", "precious");
  PlantLink(dir / "target", dir / "planted", kOtherUser);
  EXPECT_EQ(OpenOutputStream(dir / "planted").error, 5);
  EXPECT_EQ(ReadFile(dir / "target"), "precious");
}

}  // namespace
}  // namespace rt
