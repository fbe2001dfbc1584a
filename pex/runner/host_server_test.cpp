/*
 * Drives the host functions through the table a plug-in attaches to, with an in-memory caller line
 * and a hand-moved clock in place of the real ones. A test first arranges settings, files and
 * typed bytes, then starts a server, calls the Host functions, and checks the caller's output, the
 * returned buffers or the clock. The server takes its settings when it is constructed, so changes
 * to them must come before that. Only one server may serve the table at a time. Number parsing and
 * text quoting are tested directly, without a server.
 */
#include "pex/runner/host_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "line/line.h"
#include "pex/host/host.h"

namespace pex {
namespace {

class FakeLine final : public line::Line {
 public:
  std::deque<uint8_t> input;
  std::string output;
  // Only half of the answer: Carrier() also needs unread input, so a test that types nothing has
  // no carrier from the start.
  bool carrier = true;
  int flushes = 0;

  std::optional<uint8_t> Peek() override {
    if (input.empty()) return std::nullopt;
    return input.front();
  }
  std::optional<uint8_t> Read() override {
    if (input.empty()) return std::nullopt;
    uint8_t byte = input.front();
    input.pop_front();
    return byte;
  }
  void Write(uint8_t byte) override { output += char(byte); }
  void Flush() override { ++flushes; }
  // The caller hangs up once everything typed has been read.
  bool Carrier() override { return carrier && !input.empty(); }
  void SetDtr(bool) override {}
  int InputDescriptor() const override { return -1; }
  WaitNeeds PrepareWait() override { return {}; }
  void Type(const std::string& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
};

// Sleep moves the monotonic time at once, so idle limits run out without real waiting. The wall
// time in `now` stays where the test put it.
class FakeClock final : public Clock {
 public:
  int64_t now = 1'000'000'000;
  int64_t monotonic = 0;
  int64_t slept = 0;
  int64_t Now() override { return now; }
  int64_t MonotonicMilliseconds() override { return monotonic; }
  void Sleep(uint32_t milliseconds) override {
    monotonic += milliseconds;
    slept += milliseconds;
  }
};

class HostServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hostserver.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    settings_.system_path = dir_ + "/";
    settings_.screens = dir_ + "/";
    // LEN is longer than the six-byte buffer it is later read into, and the doubled name shows
    // which entry wins.
    settings_.parameters = {{"x", "10"}, {"LEN", "1234567"}, {"x", "12"}};
  }
  // The server still exists here, because members go only with the fixture. POSIX allows removing
  // the names of files that are still open.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Kept apart from SetUp so that a test can still change `settings_` before the server takes its
  // copy.
  void Start() {
    server_ = std::make_unique<HostServer>(settings_, line_, clock_, recorder_);
    ASSERT_EQ(PexAttach(server_->table()), 0);
  }
  void Put(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes can be read as soon as
    // Put returns.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  std::string dir_;
  HostSettings settings_;
  FakeLine line_;
  FakeClock clock_;
  Recorder recorder_;
  // Declared last, so it is destroyed first, while the line, clock and recorder it refers to are
  // still alive.
  std::unique_ptr<HostServer> server_;
};

// A global, because the hook is a plain function and has nowhere else to leave what it saw.
uint16_t last_hook_key = 0;
int TakeUp(uint16_t key) {
  last_hook_key = key;
  return key == 0x4800 ? 1 : 0;
}

TEST_F(HostServerTest, InputLineEchoesAndEndsAtTheCallersCr) {
  Start();
  // ESC [ A goes to the hook as 0x4800 and is neither stored nor echoed. The final '!' stays
  // unread, which keeps the carrier up through the second CR.
  line_.Type("hi\x1b[Ax\r\nsecond\r!");
  HostInstallKeyHook(6, &TakeUp);
  char buffer[80];
  // The maximum does not count the NUL, so 79 characters fill a buffer of 80.
  HostInputLine(buffer, 79, 128);
  EXPECT_STREQ(buffer, "hix");
  EXPECT_EQ(last_hook_key, 0x4800);
  HostInputLine(buffer, 3, 128);  // the LF of the first CR LF is not an empty line
  EXPECT_STREQ(buffer, "sec");
  EXPECT_EQ(line_.output, "hix\r\nsec\r\n");
}

TEST_F(HostServerTest, ALineTheCallerNeverEndedIsNotHandedOn) {
  Start();
  // There is no CR, so the carrier goes with the last byte while the text is still unfinished.
  line_.Type("half a rumour");
  char buffer[80];
  HostInputLine(buffer, 79, 128);
  EXPECT_STREQ(buffer, "");
  HostInputLine(buffer, 79, 128);  // the caller is gone for good
  EXPECT_STREQ(buffer, "");
}

TEST_F(HostServerTest, ASilentCallerCountsAsGoneAfterTheIdleTime) {
  settings_.idle_seconds = 2;
  // The line of no caller keeps its carrier and never gives a key: a
  // silent caller.
  std::unique_ptr<line::Line> silent = line::OpenLine("none", nullptr);
  ASSERT_NE(silent, nullptr);
  HostServer server(settings_, *silent, clock_, recorder_);
  ASSERT_EQ(PexAttach(server.table()), 0);
  char buffer[80] = "junk";
  HostInputLine(buffer, 79, 128);
  EXPECT_STREQ(buffer, "");
  // The clock starts at 0 and the limit is 2 seconds. The upper bound allows less than 100 ms of
  // overshoot, so the server has to wait in small steps.
  EXPECT_GE(clock_.monotonic, 2000);
  EXPECT_LT(clock_.monotonic, 2100);
}

// A caller who keeps typing and never reads: keys are waiting all the time,
// and the line loses its carrier (its output stalled) after `carrier_bytes`.
// A hundred keys later the typing stops, so a server that asks the carrier
// only when no key waits still ends, but late.
class NeverReadingLine final : public line::Line {
 public:
  explicit NeverReadingLine(int carrier_bytes) : carrier_bytes_(carrier_bytes) {}
  int read = 0;
  std::optional<uint8_t> Peek() override {
    if (read >= carrier_bytes_ + 100) return std::nullopt;
    return Key();
  }
  std::optional<uint8_t> Read() override {
    if (read >= carrier_bytes_ + 100) return std::nullopt;
    const uint8_t key = Key();
    ++read;
    return key;
  }
  void Write(uint8_t) override {}
  void Flush() override {}
  bool Carrier() override { return read < carrier_bytes_; }
  void SetDtr(bool) override {}
  int InputDescriptor() const override { return -1; }
  WaitNeeds PrepareWait() override { return {}; }

 private:
  // The text never grows past one character and no CR comes, so neither the length limit nor a
  // line end can stop the input.
  uint8_t Key() const { return read % 2 == 0 ? 'a' : 0x7f; }  // a character, then rubbed out
  int carrier_bytes_;
};

TEST_F(HostServerTest, ACallerWhoTypesWithoutReadingIsGoneWhenTheCarrierIs) {
  // With 1 and 1001 the carrier goes while an 'a' is held, with 2 just after it was rubbed out.
  // The buffer must come back empty in each case.
  for (int carrier_bytes : {1, 2, 1001}) {
    NeverReadingLine caller(carrier_bytes);
    HostServer server(settings_, caller, clock_, recorder_);
    ASSERT_EQ(PexAttach(server.table()), 0);
    char buffer[80] = "junk";
    HostInputLine(buffer, 79, 128);
    EXPECT_STREQ(buffer, "") << carrier_bytes;
    EXPECT_TRUE(server.caller_gone()) << carrier_bytes;
    // The key after which the carrier went was the last one read.
    EXPECT_EQ(caller.read, carrier_bytes);
  }
}

TEST_F(HostServerTest, ParametersMatchWithoutCaseAndFitTheirBuffer) {
  Start();
  char value[6] = "junk";
  HostGetParameter("MURMEL", "X", value, sizeof value);
  EXPECT_STREQ(value, "12");  // the last one given counts
  HostGetParameter("MURMEL", "len", value, sizeof value);
  EXPECT_STREQ(value, "12345");
  HostGetParameter("MURMEL", "col", value, sizeof value);
  EXPECT_STREQ(value, "");
}

// Values wrap to their low 16 bits: 70000 - 65536 = 4464, and 65535 is 0xFFFF, which is -1. The
// twenty nines are 10^20 - 1, and 10^20 is a multiple of 65536, so they give -1 too.
TEST(DecimalTextToInt, ReadsASignedDecimalIntoSixteenBits) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"10", 10},         {" -3", -3},
      {"+7x", 7},         {"", 0},
      {"abc", 0},         {"-", 0},
      {"65535", -1},      {"70000", 4464},
      {"-32768", -32768}, {"99999999999999999999", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalTextToInt(c.text), c.value) << c.text;
}

TEST_F(HostServerTest, FormatAndCopyStayInsideTheirBuffers) {
  Start();
  char small[8];
  // The result is the full length, 6 + 4 = 10, as with snprintf, although only seven characters
  // and the NUL fit.
  EXPECT_EQ(HostFormat(small, sizeof small, "%s%d", "abcdef", 1234), 10);
  EXPECT_STREQ(small, "abcdef1");
  HostCopyText(small, sizeof small, "0123456789");
  EXPECT_STREQ(small, "0123456");
  char text[8] = "ab";
  // The count limits the characters taken from the source. It is not the size of the destination.
  HostAppendText(text, "cdef", 2);
  EXPECT_STREQ(text, "abcd");
  EXPECT_EQ(HostTextLength(text), 4);
}

TEST_F(HostServerTest, AppendTextTakesAtMostNCharactersAsStrncatDoes) {
  Start();
  struct Case {
    const char* before;
    const char* source;
    int n;
    const char* after;
  } cases[] = {
      {"ab", "c", 1, "abc"},  {"", "xyz", 2, "xy"}, {"ab", "cd", 5, "abcd"}, {"ab", "cd", 0, "ab"},
      {"ab", "cd", -3, "ab"}, {"ab", "", 4, "ab"},  {"", "", 1, ""},
  };
  for (const Case& c : cases) {
    char text[16];
    // Filling with '#' leaves no stray NUL to end the text by luck, and shows up a write past the
    // end.
    std::memset(text, '#', sizeof text);
    std::strcpy(text, c.before);
    HostAppendText(text, c.source, c.n);
    EXPECT_STREQ(text, c.after) << c.before << " + " << c.source << " " << c.n;
    EXPECT_EQ(text[std::strlen(c.after) + 1], '#');  // nothing written past the NUL
  }
}

TEST_F(HostServerTest, AppendTextFindsTheEndAfterThePlugInChangedItsText) {
  // A text built a character at a time, then cut or changed by the plug-in
  // itself before the next append: the append still goes where strncat
  // puts it.
  Start();
  struct Case {
    std::size_t length;  // characters appended one at a time first
    std::size_t cut;     // then a NUL written here (at the end: nothing changes)
  } cases[] = {
      {1, 0},  {1, 1},  {2, 0},   {2, 1},   {7, 3},  {8, 7},   {9, 0},   {15, 8},  {16, 15},
      {17, 9}, {17, 1}, {33, 16}, {33, 31}, {40, 0}, {80, 79}, {80, 40}, {80, 64}, {80, 80},
  };
  for (const Case& c : cases) {
    char text[100];
    std::memset(text, '#', sizeof text);
    text[0] = '\0';
    std::string expected;
    for (std::size_t i = 0; i < c.length; ++i) {
      const char one[2] = {char('a' + i % 26), '\0'};
      HostAppendText(text, one, 1);
      expected += one[0];
    }
    ASSERT_EQ(std::string(text), expected);
    // For {7, 3} "abcdefg" becomes "abc", yet the old NUL at index 7 is still there. A remembered
    // length is therefore not confirmed by finding a NUL at that place alone.
    text[c.cut] = '\0';
    expected.resize(c.cut);
    HostAppendText(text, "!", 1);
    EXPECT_EQ(std::string(text), expected + "!") << c.length << " cut at " << c.cut;
    // The plug-in writes its own characters over the NUL: the text is longer.
    std::memcpy(text + expected.size() + 1, "zzz", 4);
    // In the {7, 3} case the text is now "abc!zzz". The length after the last append was 4, where
    // a 'z' now stands, so the end has to be searched for again.
    HostAppendText(text, "?", 1);
    EXPECT_EQ(std::string(text), expected + "!zzz?") << c.length << " cut at " << c.cut;
  }
}

TEST_F(HostServerTest, AppendTextGoesToTheTextItIsGiven) {
  Start();
  char first[8] = "", second[8] = "xy";
  HostAppendText(first, "a", 1);
  HostAppendText(second, "b", 1);
  // The last append went to `second`, so its length of 3 must not be used for `first`, which holds
  // one character.
  HostAppendText(first, "c", 1);
  HostAppendText(first, "", 1);  // a NUL character appends nothing
  HostAppendText(first, "d", 1);
  EXPECT_STREQ(first, "acd");
  EXPECT_STREQ(second, "xyb");
}

TEST_F(HostServerTest, CallerTextGoesOutUnchangedAndClearToEolIsAnsi) {
  Start();
  // The percent signs arrive as an argument, so they must not be taken as conversions on the way
  // out.
  HostPrint("%s", "100% %n %s");
  HostClearToEol();
  EXPECT_EQ(line_.output, "100% %n %s\x1b[K");
}

TEST_F(HostServerTest, PausesSendTheOutputFirst) {
  Start();
  HostPrint("x");
  int before = line_.flushes;
  HostPause(70);
  EXPECT_GT(line_.flushes, before);
  EXPECT_EQ(clock_.slept, 70);
}

TEST_F(HostServerTest, TimeAndItsSecond) {
  // The local time follows the process's time zone, so it is fixed here to make the expected
  // fields hold on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  clock_.now = 1'000'000'017;  // 2001-09-09 01:46:57 UTC
  Start();
  EXPECT_EQ(HostTime(), 1'000'000'017);
  const PexLocalTime* time = HostLocalTime(HostTime());
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->second, 57);
  EXPECT_EQ(time->minute, 46);
  EXPECT_EQ(time->year, 2001);
}

TEST_F(HostServerTest, RandomNumbersAreNotNegativeAndFollowTheSeed) {
  settings_.seed = 42;
  std::vector<int> first;
  {
    Start();
    for (int i = 0; i < 50; ++i) first.push_back(HostRandom());
    // Start() builds the new server before its assignment would drop the old one, so without this
    // two would exist at once.
    server_.reset();
  }
  Start();
  bool beyond_15_bits = false;
  for (int i = 0; i < 50; ++i) {
    int value = HostRandom();
    EXPECT_EQ(value, first[std::size_t(i)]);
    EXPECT_GE(value, 0);
    beyond_15_bits = beyond_15_bits || value > 32767;
  }
  // A store of more than 32768 lines has every line within reach.
  EXPECT_TRUE(beyond_15_bits);
}

TEST_F(HostServerTest, FilesHaveHandlesUpToALimitAndUnknownHandlesAreHarmless) {
  Put("DATA", "x");
  Start();
  std::vector<int> handles;
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    // The lower-case name must find DATA, and each open of the same file takes a handle of its
    // own.
    int handle = HostOpenFile((dir_ + "/data").c_str(), "r");
    ASSERT_NE(handle, kPexNoFile);
    handles.push_back(handle);
  }
  EXPECT_EQ(HostOpenFile((dir_ + "/DATA").c_str(), "r"), kPexNoFile);
  HostCloseFile(handles.back());
  EXPECT_NE(HostOpenFile((dir_ + "/DATA").c_str(), "r"), kPexNoFile);
  EXPECT_EQ(HostOpenFile((dir_ + "/MISSING").c_str(), "r"), kPexNoFile);

  EXPECT_EQ(HostReadChar(999), kPexEndOfFile);
  // Nonzero for an unknown handle, so a loop that reads until the end of the file stops.
  EXPECT_NE(HostAtEof(999), 0);
  EXPECT_EQ(HostFilePrint(999, "%s", "x"), -1);
  HostCloseFile(999);
}

TEST_F(HostServerTest, ShowFileSendsTheScreenUpToItsCtrlZ) {
  Put("MURMEL.ANS", "\x1b[2Jhello\r\n\x1aSAUCE");
  Put("MENU.ANS", "menu");
  std::filesystem::create_directory(dir_ + "/other");
  Put("other/HELP", "help");
  std::filesystem::create_directory(dir_ + "/NEWS");  // no screen: NEWS.ANS is
  Put("NEWS.ANS", "news");
  Start();
  HostShowFile("murmel.ans", "");
  HostShowFile("MENU", "");  // ".ANS" is tried for a name without one
  HostShowFile((dir_ + "/OTHER/help").c_str(), "");
  HostShowFile("news", "");
  HostShowFile("MISSING", "");
  HostShowFile("", "");
  // The missing and the empty name add nothing, and the bytes from Ctrl-Z (0x1a) on are not sent.
  EXPECT_EQ(line_.output, "\x1b[2Jhello\r\nmenuhelpnews");
}

TEST_F(HostServerTest, UserRecordCarriesTheAttributeWord) {
  settings_.attributes = 0x12345602;
  settings_.node = 9;
  Start();
  const uint8_t* user = HostCurrentUser();
  // The word is stored low byte first: 0x12345602 puts 0x02 at the offset and 0x12 three bytes on.
  EXPECT_EQ(user[kPexUserAttributeOffset], 0x02);
  EXPECT_EQ(user[kPexUserAttributeOffset + 3], 0x12);
  EXPECT_EQ(HostNodeNumber(), 9);
  EXPECT_EQ(std::string(HostSystemPath()), dir_ + "/");
}

TEST(QuoteText, EscapesWhatIsNotPrintable) {
  // CR, LF and tab get their short escapes, while ESC and 0xfe become two-digit hex.
  EXPECT_EQ(QuoteText("a\"\\\r\n\t\x1b\xfe"), "\"a\\\"\\\\\\r\\n\\t\\x1b\\xfe\"");
}

}  // namespace
}  // namespace pex
