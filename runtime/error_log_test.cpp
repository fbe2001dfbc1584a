/*
 * Checks the text of log lines, the dropping of repeats and the two real sinks, one against a file
 * and one against a Unix socket the test itself serves. Node, caller and the last line are
 * process-wide state behind LogLine and LogError, so the fixture resets the first two after each
 * test. The sinks are called directly with a finished line and bypass that state.
 */
#include "runtime/error_log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>

#include "runtime/testing.h"

namespace rt {
namespace {

using rt::testing::ReadFile;
using rt::testing::RecordingLog;
using rt::testing::TempDir;

// The node and caller are left as a test found them.
class ErrorLogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Node 0 and an empty caller add no prefix, so the next test starts with bare lines.
    SetLogNode(0);
    SetLogCaller("");
  }
};

TEST_F(ErrorLogTest, LineCarriesNodeAndCallerAndMakesEveryByteVisible) {
  struct Case {
    int node;
    const char* caller;
    std::string message;
    std::string line;
  } cases[] = {
      {0, "", "VIVAZU.DAT not found", "VIVAZU.DAT not found"},
      {3, "", "carrier lost", "node 3: carrier lost"},
      {0, "Ann Lee", "idle", "caller Ann Lee: idle"},
      {2, "Ann Lee", "stored", "node 2, caller Ann Lee: stored"},
      // A caller's text can neither end the line nor send the reader's
      // terminal a sequence; CP437 bytes keep their exact value.
      {1, "x\ry", "a\nb\x1b[2J\\c\x81", "node 1, caller x\\x0dy: a\\x0ab\\x1b[2J\\x5cc\\x81"},
      {0, "", std::string("nul\0end", 7), "nul\\x00end"},
  };
  for (const Case& c : cases) {
    SetLogNode(c.node);
    SetLogCaller(c.caller);
    EXPECT_EQ(LogLine(c.message), c.line);
  }
}

TEST_F(ErrorLogTest, RecordingLogTakesEveryLineWhileItLives) {
  SetLogNode(4);
  {
    RecordingLog log;
    LogError("first");
    LogError("second");
    LogError("second");  // the same failure met again in a row
    // Only the line just before is compared, by now "node 4: second", so this one is written
    // again.
    LogError("first");
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"node 4: first", "node 4: second", "node 4: first"}));
    EXPECT_TRUE(log.Has("second"));
    EXPECT_FALSE(log.Has("third"));
  }
  RecordingLog outer;
  {
    RecordingLog inner;
    LogError("inner");
  }
  LogError("outer");
  EXPECT_EQ(outer.lines, std::vector<std::string>{"node 4: outer"});
}

TEST_F(ErrorLogTest, FileSinkAppendsStampedLines) {
  TempDir dir;
  const std::string path = dir / "rumour.log";
  FileSink sink(path);
  ASSERT_TRUE(sink.Write("murmel", "one"));
  // The sink opens the file anew for each line, so this also checks that the second open does not
  // truncate.
  ASSERT_TRUE(sink.Write("murmel", "two"));
  const std::string pid = std::to_string(getpid());
  const std::regex expected("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4} murmel\\[" + pid +
                            "\\]: one\n"
                            "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4} murmel\\[" +
                            pid + "\\]: two\n");
  EXPECT_TRUE(std::regex_match(ReadFile(path), expected)) << ReadFile(path);
}

TEST_F(ErrorLogTest, FileSinkThatCannotWriteSaysWhy) {
  TempDir dir;
  // Opening creates a missing file but not a missing directory, so it fails with ENOENT, whose
  // text is preferred to the DOS one.
  FileSink sink(dir / "missing/rumour.log");
  EXPECT_FALSE(sink.Write("vivazu", "lost"));
  EXPECT_EQ(sink.failure(), std::strerror(ENOENT));
}

TEST_F(ErrorLogTest, SyslogSinkSendsEachLineAsSyslogDoes) {
  // A logger on datagrams (the journal, rsyslog) and one on a stream, which
  // takes each line ended by a NUL.
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    SCOPED_TRACE(type == SOCK_DGRAM ? "datagram" : "stream");
    TempDir dir;
    const std::string path = dir / "log";
    const int server = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (type == SOCK_STREAM) {
      ASSERT_EQ(listen(server, 1), 0);
    }

    SyslogSink sink(path);
    // The sink tries a datagram first; a stream socket answers EPROTOTYPE, and it then connects as
    // a stream. The listen backlog holds that connection and its bytes, so accept can follow in
    // the same thread.
    ASSERT_TRUE(sink.Write("pexhost", "node 1: refused"));
    int from = server;
    if (type == SOCK_STREAM) {
      ASSERT_GE(from = accept(server, nullptr, nullptr), 0);
    }
    char message[512];
    const ssize_t got = recv(from, message, sizeof message, 0);
    if (from != server) close(from);
    close(server);
    ASSERT_GT(got, 0);
    const std::string end = type == SOCK_STREAM ? std::string(1, '\0') : std::string();
    // The priority is 8 | 3 = 11, and a one-digit day is padded with a space.
    const std::regex expected("<11>[A-Z][a-z]{2} [ 1-3]\\d \\d\\d:\\d\\d:\\d\\d pexhost\\[" +
                              std::to_string(getpid()) + "\\]: node 1: refused" + end);
    EXPECT_TRUE(std::regex_match(std::string(message, std::size_t(got)), expected))
        << std::string(message, std::size_t(got));
  }
}

TEST_F(ErrorLogTest, SyslogSinkWithoutALoggerFails) {
  TempDir dir;
  // With no socket at the path the send fails with ENOENT, so a stream is not tried.
  EXPECT_FALSE(SyslogSink(dir / "none").Write("murmel", "nobody listens"));
}

TEST_F(ErrorLogTest, ReasonsNameTheErrorInWords) {
  EXPECT_EQ(OsReason(EACCES), std::strerror(EACCES));
  EXPECT_EQ(DosReason(5), "access denied (DOS error 5)");
  EXPECT_EQ(DosReason(99), "DOS error 99");
  // A non-zero errno wins and the 5 is ignored; with 0 the DOS number supplies the text.
  EXPECT_EQ(FailureReason(5, EROFS), std::strerror(EROFS));
  EXPECT_EQ(FailureReason(2, 0), "file not found (DOS error 2)");
}

}  // namespace
}  // namespace rt
