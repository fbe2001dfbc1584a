/*
 * Checks the activity file and the board's log on real files in two temporary directories: one is
 * the board's directory, the other the working directory, where the log goes. The fixture fixes
 * the clock and sets up node 1 of a ProBoard with a 2400 baud caller; the tests then change what
 * they need, write, and compare whole files byte for byte. Failures that end the program run as
 * death tests.
 */
#include "door/activity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "door/door.h"
#include "door/test_pc.h"
#include "runtime/testing.h"

namespace door {
namespace {

using rt::testing::ReadFile;
using rt::testing::TempDir;

class ActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.SetClock(9, 5);
    machine.second = 3;
    // The door's state is shared by the whole process, so it is reset first and the fields the
    // writers read are set afterwards.
    ResetState();
    State().Node = 1;
    State().BbsKind = BoardKind::kProBoard;
    // The trailing backslash is needed: WriteActivity appends "USERDOES." straight to this path.
    State().BbsPath = bbs.path() + "\\";
    State().ExitInfo.SetBaud(2400);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
  }
  // The working directory belongs to the process, so it is put back for the tests that follow.
  void TearDown() override { std::filesystem::current_path(previous); }

  testing::TestPc machine;
  TempDir bbs;
  TempDir cwd;
  std::filesystem::path previous;
};

TEST_F(ActivityTest, TwoDigits) {
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(12), "12");
  // Only a single digit is padded; longer values are not cut, so callers reduce a year themselves.
  EXPECT_EQ(TwoDigits(123), "123");
}

TEST_F(ActivityTest, TheActivityFileHoldsOneLineForTheNode) {
  rt::testing::WriteFile(bbs / "USERDOES.12", "old activity\r\nmore\r\n");
  // The node number becomes the extension without padding, and the two old lines must vanish
  // because the file is truncated on opening.
  State().Node = 12;
  WriteActivity("Spreading some rumour");
  EXPECT_EQ(ReadFile(bbs / "USERDOES.12"), "Spreading some rumour\r\n");
}

TEST_F(ActivityTest, TheLogLineFollowsTheBoard) {
  struct Case {
    BoardKind kind;
    const char* file;
    uint8_t month;
    const char* line;
  } cases[] = {
      {BoardKind::kProBoard, "proboard.log", 3, "07-Mar-95 09:05:03 spreading some rumour\r\n"},
      {BoardKind::kImpact, "impact.log", 12, "07-Dec-95 09:05:03 spreading some rumour\r\n"},
      {BoardKind::kRemoteAccess, "ra.log", 3, "> 09:05:03  spreading some rumour\r\n"},
  };
  for (const Case& c : cases) {
    State().BbsKind = c.kind;
    machine.month = c.month;
    WriteLogLine("spreading some rumour");
    // The second call shows that the log is appended to, where the activity file is replaced.
    WriteLogLine("spreading some rumour");
    EXPECT_EQ(ReadFile(cwd / c.file), std::string(c.line) + c.line);
  }
  machine.year = 2001;
  machine.month = 1;
  machine.hour = 23;
  State().BbsKind = BoardKind::kProBoard;
  // The loop left two lines in this log; the next check expects one. The year 2001 gives 2001 %
  // 100 = 1, padded to "01".
  std::filesystem::remove(cwd / "proboard.log");
  WriteLogLine("x");
  EXPECT_EQ(ReadFile(cwd / "proboard.log"), "07-Jan-01 23:05:03 x\r\n");
}

TEST_F(ActivityTest, NothingWithoutABoardAndNoLogForALocalCall) {
  // Baud 0 marks a local call: it silences the log but not the activity file. Without a board,
  // both stay silent.
  State().ExitInfo.SetBaud(0);
  WriteLogLine("local call");
  WriteActivity("local call");
  EXPECT_FALSE(std::filesystem::exists(cwd / "proboard.log"));
  EXPECT_EQ(ReadFile(bbs / "USERDOES.1"), "local call\r\n");

  std::filesystem::remove(bbs / "USERDOES.1");
  State().BbsKind = BoardKind::kNone;
  State().ExitInfo.SetBaud(2400);
  WriteLogLine("no board");
  WriteActivity("no board");
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
  EXPECT_TRUE(std::filesystem::is_empty(bbs.path()));
}

TEST_F(ActivityTest, AnActivityFileThatCannotBeWrittenIsARunTimeFailure) {
  State().BbsPath = bbs.path() + "\\missing\\";
  // The directory does not exist, so the run-time error is DOS code 3, path not found.
  EXPECT_EXIT(WriteActivity("x"), ::testing::ExitedWithCode(3), "");
}

TEST_F(ActivityTest, TheLogIsAppendedAsItStandsAndNeverThroughAFifoOrPlantedLink) {
  // The log is no store: a Ctrl-Z another program left in it stays where it
  // is, and a log of another case is the same log.
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  } cases[] = {
      {"proboard.log", "old line\r\n\x1a",
       "old line\r\n\x1a"
       "07-Mar-95 09:05:03 x\r\n"},
      {"PROBOARD.LOG", "old\r\n", "old\r\n07-Mar-95 09:05:03 x\r\n"},
  };
  machine.month = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::testing::WriteFile(cwd / c.name, c.before);
    WriteLogLine("x");
    EXPECT_EQ(ReadFile(cwd / c.name), c.after);
    // Without this the first case's log would still be there beside the upper-case one.
    std::filesystem::remove(cwd / c.name);
  }

  // Neither a FIFO nor a link another user planted takes the line; the door
  // goes on.
  ASSERT_EQ(mkfifo((cwd / "proboard.log").c_str(), 0600), 0);
  // Opening a FIFO for writing normally waits for a reader; there is none here, so a blocking open
  // would hang the test.
  WriteLogLine("x");
  std::filesystem::remove(cwd / "proboard.log");
  if (geteuid() == 0) {
    rt::testing::WriteFile(cwd / "target", "precious");
    ASSERT_EQ(symlink((cwd / "target").c_str(), (cwd / "proboard.log").c_str()), 0);
    // The link itself, not its target, goes to another user; only root may do that, hence the
    // check above.
    ASSERT_EQ(lchown((cwd / "proboard.log").c_str(), 4242, 4242), 0);
    WriteLogLine("x");
    EXPECT_EQ(ReadFile(cwd / "target"), "precious");
  }
}

TEST_F(ActivityTest, AnActivityFileIsNeverWrittenThroughAPlantedLink) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  rt::testing::WriteFile(cwd / "target", "precious");
  ASSERT_EQ(symlink((cwd / "target").c_str(), (bbs / "USERDOES.1").c_str()), 0);
  ASSERT_EQ(lchown((bbs / "USERDOES.1").c_str(), 4242, 4242), 0);
  // Unlike the log, a refused activity file ends the door, here with DOS code 5, access denied.
  EXPECT_EXIT(WriteActivity("x"), ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(ReadFile(cwd / "target"), "precious");
}

}  // namespace
}  // namespace door
