/*
 * Drives HostFile against real files in a temporary directory made before a test and removed after
 * it. Put and Get work on raw bytes, so a test sees what lies on disk, while HostFile in between
 * translates line ends, buffers and locks. The read cases place line ends and Ctrl-Z at the
 * borders of the read buffer. The append cases turn on when buffered text leaves for the disk: a
 * short Write only gathers bytes, so a rename or a fault set up before Close still acts on text
 * written earlier.
 */
#include "pex/runner/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/testing.h"

namespace pex {
namespace {

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/hostfile.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a test opens it.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static std::string ReadAll(HostFile& file) {
    std::string text;
    // Bytes come back as 0 to 255, so only the end gives a negative value and a 0xFF byte does not
    // stop the loop.
    for (int c; (c = file.ReadChar()) >= 0;) text += char(c);
    return text;
  }

  std::string dir_;
};

TEST_F(HostFileTest, TextModeReadsCrLfAsLfAndEndsAtCtrlZ) {
  // One read takes 65536 bytes. After 65535 x's the CR is the last byte of the first read, so its
  // LF can only be seen by reading again while the CR is held; after 65536 x's the Ctrl-Z is the
  // first byte of the second read.
  struct Case {
    std::string mode, bytes, read;
  } cases[] = {
      {"r", "a\r\nb\r\n", "a\nb\n"},
      {"rt", "a\rb\r", "a\rb\r"},  // a CR alone stays
      {"r", "a\r\r\nb", "a\r\nb"},
      {"r", "one\r\n\x1atwo\r\n", "one\n"},
      {"rb", "a\r\n\x1a", "a\r\n\x1a"},  // binary mode is raw
      {"r", std::string(4095, 'x') + "\r\nz", std::string(4095, 'x') + "\nz"},
      // CR LF, CR and Ctrl-Z at the edge of the 64 KiB reads
      {"r", std::string(65535, 'x') + "\r\nz", std::string(65535, 'x') + "\nz"},
      {"r", std::string(65535, 'x') + "\rz", std::string(65535, 'x') + "\rz"},
      {"r", std::string(65535, 'x') + "\r", std::string(65535, 'x') + "\r"},
      {"r",
       std::string(65536, 'x') + "\x1a"
                                 "z",
       std::string(65536, 'x')},
      {"rb", std::string(65535, 'x') + "\r\n", std::string(65535, 'x') + "\r\n"},
  };
  for (const Case& c : cases) {
    Put("F", c.bytes);
    auto file = HostFile::Open(Path("F"), c.mode);
    ASSERT_TRUE(file) << c.mode;
    EXPECT_EQ(ReadAll(*file), c.read) << c.bytes;
  }
}

TEST_F(HostFileTest, TheEndIsReportedOnlyAfterAReadMetIt) {
  Put("F", "x");
  auto file = HostFile::Open(Path("F"), "r");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->AtEof());
  EXPECT_EQ(file->ReadChar(), 'x');
  // Taking the last byte does not set the flag; only the read after it, which finds nothing, does.
  EXPECT_FALSE(file->AtEof());
  EXPECT_EQ(file->ReadChar(), -1);
  EXPECT_TRUE(file->AtEof());

  // Nothing read ahead is handed out after a Ctrl-Z or once closed.
  Put("G",
      "a\x1a"
      "bc");
  auto ended = HostFile::Open(Path("G"), "r");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->ReadChar(), 'a');
  EXPECT_EQ(ended->ReadChar(), -1);
  // The Ctrl-Z emptied the buffer and set the end flag, so a further read neither hands out "bc"
  // nor goes back to the file.
  EXPECT_EQ(ended->ReadChar(), -1);
  auto closed = HostFile::Open(Path("G"), "rb");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->ReadChar(), 'a');
  EXPECT_TRUE(closed->Close());
  EXPECT_EQ(closed->ReadChar(), -1);
}

TEST_F(HostFileTest, TextModeWritesLfAsCrLfAndAppendKeepsTheFile) {
  Put("OUT", "old\r\n");
  auto file = HostFile::Open(Path("OUT"), "a");
  ASSERT_TRUE(file);
  // Five bytes, "new" with CR LF, stay below the 4096 at which Write sends its buffer on, so they
  // reach the file at Close.
  EXPECT_TRUE(file->Write("new\n"));
  EXPECT_EQ(file->ReadChar(), -1);  // not open for reading
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Get("OUT"), "old\r\nnew\r\n");

  auto replaced = HostFile::Open(Path("OUT"), "w");
  ASSERT_TRUE(replaced);
  // 5002 bytes pass that 4096 mark within one Write. A file opened with "w" has no append path, so
  // its buffer goes out without regard to line ends.
  EXPECT_TRUE(replaced->Write(std::string(5000, 'z') + "\n"));
  replaced.reset();  // closing writes out the rest
  EXPECT_EQ(Get("OUT"), std::string(5000, 'z') + "\r\n");
}

TEST_F(HostFileTest, NamesMatchWithoutRegardToCase) {
  Put("VIVAZU.DAT", "x\r\n");
  auto file = HostFile::Open(Path("vivazu.dat"), "r");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->ReadChar(), 'x');
}

TEST_F(HostFileTest, WhatCannotBeOpenedGivesNothing) {
  Put("F", "x");
  EXPECT_FALSE(HostFile::Open(Path("MISSING"), "r"));
  EXPECT_FALSE(HostFile::Open(Path("NO/DIR/F"), "w"));
  EXPECT_FALSE(HostFile::Open(dir_, "r"));  // a directory
  // The second letter is checked before anything is opened, so "wz" is refused without truncating
  // F.
  for (const char* mode : {"", "x", "r+", "wz", "rbt"}) {
    EXPECT_FALSE(HostFile::Open(Path("F"), mode)) << mode;
  }
  auto reader = HostFile::Open(Path("F"), "r");
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->Write("no"));
}

TEST_F(HostFileTest, AFileOpenForReadingHoldsASharedLockUntilClosed) {
  Put("VIVAZU.DAT", "one\r\n");
  // flock locks belong to an open file description, so this separate open conflicts with the
  // readers although all are in one process.
  int writer = open(Path("VIVAZU.DAT").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  auto reader = HostFile::Open(Path("VIVAZU.DAT"), "r");
  ASSERT_TRUE(reader);
  auto second = HostFile::Open(Path("VIVAZU.DAT"), "rb");  // readers share it
  ASSERT_TRUE(second);
  // LOCK_NB turns the wait into an error; a plain LOCK_EX would hang the test here, as the
  // readers' locks are released further down.
  EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);  // a writer waits
  EXPECT_EQ(errno, EWOULDBLOCK);
  reader->Close();
  second.reset();
  EXPECT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  close(writer);
}

TEST_F(HostFileTest, AnAppendOpenedBeforeARewriteOfTheStoreGoesToTheNewStore) {
  Put("VIVAZU.DAT", "old one\r\nold two\r\n");
  auto file = HostFile::Open(Path("VIVAZU.DAT"), "a");
  ASSERT_TRUE(file);
  // These seven bytes are still buffered when the store is replaced, so both lines are written at
  // Close, to the file that then bears the name.
  EXPECT_TRUE(file->Write("first\n"));
  // The sysop's rewrite puts a new store in the old one's place.
  Put("NEW", "old two\r\n");
  ASSERT_EQ(rename(Path("NEW").c_str(), Path("VIVAZU.DAT").c_str()), 0);
  EXPECT_TRUE(file->Write("second\n"));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Get("VIVAZU.DAT"), "old two\r\nfirst\r\nsecond\r\n");
}

TEST_F(HostFileTest, AnAppendWritesOutWholeLines) {
  Put("VIVAZU.DAT", "");
  auto file = HostFile::Open(Path("VIVAZU.DAT"), "a");
  ASSERT_TRUE(file);
  // A buffer that fills mid-line goes out only up to its last whole line.
  const std::string line(99, 'l');
  // A line takes 99 + 2 = 101 bytes. Forty make 4040, below 4096; the 41st makes 4141 and sends
  // the buffer out, leaving 19 lines and "half" waiting.
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(file->Write(line + "\n"));
  EXPECT_TRUE(file->Write("half"));
  const std::string written = Get("VIVAZU.DAT");
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(written.size() % 101, 0u);
  // Another writer's line meanwhile comes between whole lines.
  int other = open(Path("VIVAZU.DAT").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  // This lock is granted only because HostFile gives up its own after a write-out; were it kept
  // until Close, the test would block here.
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  ASSERT_EQ(write(other, "other\r\n", 7), 7);
  ASSERT_EQ(flock(other, LOCK_UN), 0);
  close(other);
  EXPECT_TRUE(file->Write(" a line\n"));
  EXPECT_TRUE(file->Close());
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    if (i * 101 == int(written.size())) expected += "other\r\n";
    expected += line + "\r\n";
  }
  expected += "half a line\r\n";
  EXPECT_EQ(Get("VIVAZU.DAT"), expected);
}

TEST_F(HostFileTest, AnAppendTheFileSystemRefusesFailsAndLeavesNothingOfIt) {
  using rt::testing::FailingStoreFiles;
  for (FailingStoreFiles::Fault fault :
       {FailingStoreFiles::Fault::kShortWrite, FailingStoreFiles::Fault::kSyncIo}) {
    Put("VIVAZU.DAT", "old\r\n");
    auto file = HostFile::Open(Path("VIVAZU.DAT"), "a");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Write("a rumour\n"));
    {
      // Put in place after Write, which has only buffered the line, so the fault strikes the
      // write-out that Close makes.
      FailingStoreFiles failing(fault);
      EXPECT_FALSE(file->Close());
    }
    EXPECT_EQ(Get("VIVAZU.DAT"), "old\r\n");
  }
}

TEST_F(HostFileTest, AnAppendWhoseFlushFailsOnceIsMadeAgainOnANewOpenAndStoredOnce) {
  Put("VIVAZU.DAT", "old\r\n");
  auto file = HostFile::Open(Path("VIVAZU.DAT"), "a");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->Write("a rumour\n"));
  {
    rt::testing::FailingStoreFiles failing(rt::testing::FailingStoreFiles::Fault::kSyncIoOnce);
    // Close must report success here, and the line must appear once although its first flush
    // failed.
    EXPECT_TRUE(file->Close());
  }
  EXPECT_EQ(Get("VIVAZU.DAT"), "old\r\na rumour\r\n");
}

TEST_F(HostFileTest, AnAppendWhoseCloseFailsFails) {
  Put("VIVAZU.DAT", "");
  auto file = HostFile::Open(Path("VIVAZU.DAT"), "a");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->Write("a rumour\n"));
  rt::testing::FailingStoreFiles failing(rt::testing::FailingStoreFiles::Fault::kCloseIo);
  // A file opened to append is closed through the store's file layer, where this fault sits, and a
  // failing close makes Close return false.
  EXPECT_FALSE(file->Close());
}

}  // namespace
}  // namespace pex
