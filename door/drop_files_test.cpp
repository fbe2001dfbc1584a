/*
 * Checks, against real files in a temporary directory, how the door takes its port and the
 * caller's record, and how that record goes back to the board. The tests share the global door
 * state, which SetUp resets, and run on a simulated PC. The record tests put a file in place, load
 * it with ReadDropFiles or set the fields by hand, call ClearBarReleasePortWriteBackRecord and
 * compare the file's bytes.
 */
#include "door/drop_files.h"

#include <gtest/gtest.h>

#include "door/door.h"
#include "door/startup.h"
#include "door/test_pc.h"
#include "runtime/testing.h"

namespace door {
namespace {

using rt::testing::ReadFile;
using rt::testing::TempDir;
using rt::testing::WriteFile;

// A record whose every byte is known, with a caller's name in it.
std::string Record(std::size_t size = ExitInfoRecord::kSize, std::string_view name = "Ann") {
  std::string record(size, '\0');
  for (std::size_t i = 0; i < size; ++i) record[i] = char((i * 7 + 3) & 0xff);
  // Byte 241 holds the name's length and the text follows it: "Ann" puts 3 at 241 and fills 242 to
  // 244. A size too small for the whole name keeps the bare pattern.
  if (size > 241 + name.size()) {
    record[241] = char(name.size());
    record.replace(242, name.size(), name);
  }
  return record;
}

class DropFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    State().Node = 1;
    State().ScreenRows = 25;
    // File names are appended to DropPath as it stands, so it has to end in a slash.
    State().DropPath = dir.path() + "/";
    WriteFile(dir / "EXITINFO.BBS", Record());
  }
  testing::TestPc machine;
  TempDir dir;
};

// The match is exact: lower case, a trailing blank or a second digit is not COM1 to COM9 and falls
// back to COM1, which is port 0.
TEST_F(DropFilesTest, TheFourthDorinfoLineNamesThePort) {
  struct Case {
    std::string fourth_line;
    bool local;
    int port;
  } cases[] = {
      {"COM2", false, 1}, {"COM0", true, 0},   {"COM9", false, 8}, {"COM10", false, 0},
      {"com1", false, 0}, {"COM1 ", false, 0}, {"", false, 0},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "DORINFO1.DEF", "BOARD\r\nSYSOP\r\nNAME\r\n" + c.fourth_line + "\r\n");
    // Both start values differ from the expected ones, so a field that ReadDropFiles leaves alone
    // fails the case.
    State().Local = !c.local;
    State().Port = 5;
    ReadDropFiles();
    EXPECT_EQ(State().Local, c.local) << c.fourth_line;
    EXPECT_EQ(State().Port, c.port) << c.fourth_line;
  }
  WriteFile(dir / "DORINFO1.DEF", "only\r\nthree\r\nlines\r\n");
  ReadDropFiles();
  EXPECT_EQ(State().Port, 0);
}

// SetUp writes no DORINFO file, so the first call ends over the port. EXPECT_EXIT runs each call
// in a child process, which lets the test go on afterwards.
TEST_F(DropFilesTest, MissingFilesEndTheDoor) {
  State().Node = 12;
  EXPECT_EXIT(ReadDropFiles(), ::testing::ExitedWithCode(7), "");
  State().PortGiven = true;  // no DORINFO needed, but EXITINFO.BBS still is
  State().DropPath = dir.path() + "/nowhere/";
  EXPECT_EXIT(ReadDropFiles(), ::testing::ExitedWithCode(7), "");
}

TEST_F(DropFilesTest, TheRecordGoesBackWholeWithTheTimeUsed) {
  // A pattern byte depends only on its offset, so the first kSize bytes of this longer file equal
  // Record().
  WriteFile(dir / "EXITINFO.BBS", Record(3000));
  State().PortGiven = true;
  ReadDropFiles();
  EXPECT_EQ(State().ExitInfo.UserName(), "Ann");
  State().ExitInfo.SetMinutesLeft(12);
  State().ExitInfo.SetMinutesUsed(9);
  State().Local = true;
  ClearBarReleasePortWriteBackRecord();
  std::string before = Record(ExitInfoRecord::kSize);
  std::string after = ReadFile(dir / "EXITINFO.BBS");
  ASSERT_EQ(after.size(), ExitInfoRecord::kSize);
  for (std::size_t i = 0; i < after.size(); ++i) {
    // These are the two words the setters changed, minutes used at 721 and minutes left at 1293,
    // stored low byte first: 12 becomes 0c 00.
    if (i == 721 || i == 722 || i == 1293 || i == 1294) continue;
    EXPECT_EQ(after[i], before[i]) << "offset " << i;
  }
  EXPECT_EQ(after.substr(1293, 2), std::string("\x0c\x00", 2));
  EXPECT_EQ(after.substr(721, 2), std::string("\x09\x00", 2));
}

TEST_F(DropFilesTest, AShortRecordReadsAsFarAsItGoes) {
  // A thousand bytes cover the name at 241 but end before the minutes left at 1293, which
  // therefore read as 0.
  WriteFile(dir / "EXITINFO.BBS", Record(1000));
  State().PortGiven = true;
  ReadDropFiles();
  EXPECT_EQ(State().ExitInfo.UserName(), "Ann");
  EXPECT_EQ(State().ExitInfo.MinutesLeft(), 0);
  State().Local = true;
  ClearBarReleasePortWriteBackRecord();
  std::string after = ReadFile(dir / "EXITINFO.BBS");
  ASSERT_EQ(after.size(), ExitInfoRecord::kSize);
  EXPECT_EQ(after.substr(0, 1000), Record(1000));
  EXPECT_EQ(after.substr(1000), std::string(ExitInfoRecord::kSize - 1000, '\0'));
}

TEST_F(DropFilesTest, NoWriteBackWithoutANameOrInTestMode) {
  State().Local = true;
  WriteFile(dir / "EXITINFO.BBS", "original");
  State().ExitInfo.SetUserName("");
  ClearBarReleasePortWriteBackRecord();
  EXPECT_EQ(ReadFile(dir / "EXITINFO.BBS"), "original");
  State().ExitInfo.SetUserName("SysOp");
  State().TestMode = true;
  ClearBarReleasePortWriteBackRecord();
  EXPECT_EQ(ReadFile(dir / "EXITINFO.BBS"), "original");
}

TEST_F(DropFilesTest, WriteBackReleasesThePortAndClearsTheStatusRow) {
  pc::Video().Char(1, 25) = 0xdb;
  State().ExitInfo.SetUserName("Ann");
  State().Local = false;
  ClearBarReleasePortWriteBackRecord();
  EXPECT_EQ(pc::Video().Char(1, 25), ' ');
  EXPECT_EQ(pc::Video().Attr(1, 25), 0x07);
  // Releasing the port shows up as this one FOSSIL call; a local call must make none.
  EXPECT_EQ(machine.fossil_functions, std::vector<uint8_t>{0x05});

  machine.fossil_functions.clear();
  State().Local = true;
  ClearBarReleasePortWriteBackRecord();
  EXPECT_TRUE(machine.fossil_functions.empty());
}

}  // namespace
}  // namespace door
