#include "line/line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "line/telnet.h"
#include "runtime/testing.h"

namespace line {
namespace {

using namespace std::literals;

// A caller on the far end of a socketpair.
struct SocketCaller {
  int door = -1;
  int caller = -1;
  SocketCaller() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    door = fds[0];
    caller = fds[1];
  }
  ~SocketCaller() {
    if (door >= 0) close(door);
    if (caller >= 0) close(caller);
  }
  std::string Setting(std::string_view suffix = "") const {
    return "fd:" + std::to_string(door) + std::string(suffix);
  }
  void Send(std::string_view bytes) const {
    ASSERT_EQ(write(caller, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Everything that has arrived at the caller so far.
  std::string Received() const { return rt::testing::ReadAvailable(caller); }
};

std::string ReadAll(Line& line) {
  std::string got;
  while (auto byte = line.Read()) got.push_back(char(*byte));
  return got;
}

std::string Pattern(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(char('a' + i % 26));
  return text;
}

void WriteAll(Line& line, std::string_view bytes) {
  for (char c : bytes) line.Write(uint8_t(c));
}

TEST(DescriptorLine, ReadsPeeksAndEchoes) {
  SocketCaller call;
  std::string error;
  auto line = OpenLine(call.Setting(), &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->InputDescriptor(), call.door);
  EXPECT_FALSE(line->Peek());
  call.Send("hi\xff");
  EXPECT_EQ(line->Peek(), uint8_t('h'));
  EXPECT_EQ(line->Peek(), uint8_t('h'));
  EXPECT_EQ(ReadAll(*line), "hi\xff");
  EXPECT_TRUE(line->Carrier());
}

// What the door did not take stays in the connection for the board, in
// order, however much was sent (more than one look into the socket takes);
// what it took is gone from the connection, so a wait sees no input.
TEST(DescriptorLine, OnlyWhatTheDoorTookLeavesTheConnection) {
  struct Case {
    std::size_t sent;
    std::size_t taken;
  };
  const Case cases[] = {{3, 1}, {3, 3}, {10'000, 4096}, {10'000, 5000}, {10'000, 10'000}};
  for (const Case& c : cases) {
    SocketCaller call;
    auto line = OpenLine(call.Setting(), nullptr);
    ASSERT_TRUE(line);
    const std::string typed = Pattern(c.sent);
    call.Send(typed);
    std::string got;
    while (got.size() < c.taken) {
      const std::optional<uint8_t> byte = line->Read();
      ASSERT_TRUE(byte) << c.sent << " " << c.taken;
      got.push_back(char(*byte));
    }
    EXPECT_EQ(got, typed.substr(0, c.taken));
    if (c.taken < c.sent) {
      EXPECT_EQ(line->Peek(), uint8_t(typed[c.taken]));
    }
    pollfd in = {call.door, POLLIN, 0};
    EXPECT_EQ(poll(&in, 1, 0), c.taken < c.sent ? 1 : 0) << c.sent << " " << c.taken;
    line.reset();
    EXPECT_EQ(rt::testing::ReadAvailable(call.door), typed.substr(c.taken))
        << c.sent << " " << c.taken;
  }
}

// A program that ends without closing its line (an exit, a break) only
// flushes it: the flush reads off what the door took of a chunk it is part
// way through, and the door reads on from where it was.
TEST(DescriptorLine, AFlushLeavesTheConnectionOnlyWhatTheDoorHasNotTaken) {
  SocketCaller call;
  auto line = OpenLine(call.Setting(), nullptr);
  ASSERT_TRUE(line);
  const std::string typed = Pattern(10);
  call.Send(typed);
  auto in_connection = [&call] {
    char chunk[64];
    const ssize_t n = recv(call.door, chunk, sizeof chunk, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 ? std::string(chunk, std::size_t(n)) : std::string();
  };
  std::string got;
  for (const std::size_t taken : {3, 5, 5}) {
    while (got.size() < taken) got.push_back(char(line->Read().value_or(0)));
    line->Flush();
    EXPECT_EQ(in_connection(), typed.substr(taken)) << taken;
  }
  EXPECT_EQ(got, typed.substr(0, 5));
  line.reset();
  EXPECT_EQ(rt::testing::ReadAvailable(call.door), typed.substr(5));
}

TEST(DescriptorLine, OutputWaitsUntilTheProgramWaitsOrFlushes) {
  SocketCaller call;
  auto line = OpenLine(call.Setting(), nullptr);
  ASSERT_TRUE(line);
  WriteAll(*line, "abc");
  line->Peek();
  line->Read();
  line->Carrier();
  EXPECT_EQ(call.Received(), "");  // polls send nothing
  const Line::WaitNeeds needs = line->PrepareWait();
  EXPECT_EQ(call.Received(), "abc");
  EXPECT_GE(needs.input, 0);
  EXPECT_EQ(needs.output, -1);  // all of it went: no room to wait for
  EXPECT_EQ(needs.milliseconds, -1);
  WriteAll(*line, "de");
  line->Read();
  WriteAll(*line, "f");
  line->Flush();
  EXPECT_EQ(call.Received(), "def");
}

TEST(DescriptorLine, FullBufferGoesOutInOrder) {
  SocketCaller call;
  auto line = OpenLine(call.Setting(), nullptr);
  ASSERT_TRUE(line);
  std::string sent;
  for (int i = 0; i < 5000; ++i) sent.push_back(char(i % 251));
  WriteAll(*line, sent);
  std::string early = call.Received();
  EXPECT_FALSE(early.empty());  // the buffer filled and went out unasked
  line->Flush();
  EXPECT_EQ(early + call.Received(), sent);
}

// A block goes out as its bytes one at a time would, on every kind of line,
// in any mix with single bytes and across the buffer's edge.
TEST(Line, ABlockIsWrittenAsItsBytes) {
  std::string block;
  for (int i = 0; i < 9000; ++i) block.push_back(char(i % 256));
  for (const char* suffix : {"", ",telnet", ",utf8"}) {
    SCOPED_TRACE(suffix);
    SocketCaller by_byte, by_block;
    auto one = OpenLine(by_byte.Setting(suffix), nullptr);
    auto other = OpenLine(by_block.Setting(suffix), nullptr);
    ASSERT_TRUE(one && other);
    std::string got_one, got_other;
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(4095), block.size()}) {
      WriteAll(*one, "<");
      WriteAll(*one, block.substr(0, cut));
      WriteAll(*one, block.substr(cut));
      other->Write('<');
      other->WriteBlock(std::string_view(block).substr(0, cut));
      other->WriteBlock(std::string_view(block).substr(cut));
      got_one += by_byte.Received();
      got_other += by_block.Received();
    }
    one->Flush();
    other->Flush();
    got_one += by_byte.Received();
    got_other += by_block.Received();
    EXPECT_EQ(got_other, got_one);
    EXPECT_GT(got_one.size(), 4 * block.size());
  }
}

TEST(DescriptorLine, CarrierGoesWhenThePeerCloses) {
  SocketCaller call;
  auto line = OpenLine(call.Setting(), nullptr);
  ASSERT_TRUE(line);
  close(call.caller);
  call.caller = -1;
  EXPECT_FALSE(line->Carrier());
  EXPECT_FALSE(line->Read());
  WriteAll(*line, "lost");  // dropped, no SIGPIPE
  line->Flush();
  EXPECT_FALSE(line->Carrier());
  EXPECT_EQ(line->InputDescriptor(), -1);
}

TEST(DescriptorLine, WriteToAVanishedPeerDropsTheCarrier) {
  SocketCaller call;
  auto line = OpenLine(call.Setting(), nullptr);
  ASSERT_TRUE(line);
  shutdown(call.caller, SHUT_RD);
  WriteAll(*line, "x");
  line->Flush();
  WriteAll(*line, "y");
  line->Flush();
  EXPECT_FALSE(line->Carrier());
}

// The door asks for carrier before every byte. A hang-up is seen by the
// next question that follows no queued byte, and while output only flows, at
// the latest when the buffer goes out.
TEST(DescriptorLine, HangUpSeenPromptlyWhileOutputFlows) {
  {
    SocketCaller call;
    auto line = OpenLine(call.Setting(), nullptr);
    ASSERT_TRUE(line);
    WriteAll(*line, "a");
    EXPECT_TRUE(line->Carrier());
    close(call.caller);
    call.caller = -1;
    EXPECT_FALSE(line->Carrier());  // asked again with nothing queued between
  }
  {
    SocketCaller call;
    auto line = OpenLine(call.Setting(), nullptr);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->Carrier());
    close(call.caller);
    call.caller = -1;
    int sent = 0;
    for (; sent < 20000 && line->Carrier(); ++sent) line->Write('x');
    EXPECT_LT(sent, 5000);  // one buffer's worth, not the whole text
  }
}

TEST(DescriptorLine, DtrOffClosesTheConnection) {
  SocketCaller call;
  auto line = OpenLine(call.Setting(), nullptr);
  ASSERT_TRUE(line);
  WriteAll(*line, "bye");
  line->SetDtr(false);
  line->SetDtr(true);
  EXPECT_FALSE(line->Carrier());
  EXPECT_EQ(call.Received(), "bye");
  char c;
  EXPECT_EQ(read(call.caller, &c, 1), 0);  // the caller sees the end
  // The number stays taken, so no later open of ours lands on it.
  EXPECT_GE(fcntl(call.door, F_GETFD), 0);
}

TEST(DescriptorLine, StdioReadsZeroAndWritesOne) {
  SocketCaller in_call;
  SocketCaller out_call;
  int saved_in = dup(0);
  int saved_out = dup(1);
  dup2(in_call.door, 0);
  dup2(out_call.door, 1);
  in_call.Send("k");
  std::string error;
  auto line = OpenLine("stdio", &error);
  std::optional<uint8_t> got;
  if (line) {
    got = line->Read();
    WriteAll(*line, "out");
    line->Flush();
    line.reset();
  }
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  close(saved_in);
  close(saved_out);
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_EQ(got, uint8_t('k'));
  EXPECT_EQ(out_call.Received(), "out");
  EXPECT_EQ(in_call.Received(), "");
}

TEST(TelnetLine, StripsCommandsComingIn) {
  SocketCaller call;
  auto line = OpenLine(call.Setting(",telnet"), nullptr);
  ASSERT_TRUE(line);
  // WILL ECHO, DO SGA, a terminal-type subnegotiation with an escaped 0xFF,
  // NOP, IAC IAC, and an Enter sent as CR NUL.
  call.Send(
      "\xff\xfb\x01"
      "a\xff\xfd\x03"
      "b\xff\xfa\x18\x00VT\xff\xff\xff\xf0"
      "c\xff\xf1\xff\xff"
      "d\r\0e\r\n"sv);
  EXPECT_EQ(line->Peek(), uint8_t('a'));
  EXPECT_EQ(ReadAll(*line),
            "ab\x63\xff"
            "d\re\r\n");
}

TEST(TelnetLine, CommandSplitAcrossReadsIsStillStripped) {
  SocketCaller call;
  auto line = OpenLine(call.Setting(",telnet"), nullptr);
  ASSERT_TRUE(line);
  call.Send("x\xff");
  EXPECT_EQ(ReadAll(*line), "x");
  EXPECT_FALSE(line->Peek());
  call.Send("\xfd");
  EXPECT_FALSE(line->Peek());
  call.Send("\x01y");
  EXPECT_EQ(ReadAll(*line), "y");
}

TEST(TelnetLine, DoublesIacGoingOut) {
  SocketCaller call;
  auto line = OpenLine(call.Setting(",telnet,negotiated"), nullptr);
  ASSERT_TRUE(line);
  WriteAll(*line,
           "a\xff"
           "b");
  line->Flush();
  EXPECT_EQ(call.Received(),
            "a\xff\xff"
            "b");
}

TEST(TelnetInput, TableOfSequences) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xff\xff", "\xff"},
      {"\xff\xfe\x01z", "z"},
      {"\xff\xf0z", "z"},  // a stray SE is a two-byte command
      {"\xff\xfa\x1f\x00\x50\xff\xf0z"s, "z"},
      {"\r\0\r\0"s, "\r\r"},
      {"\r\xff\xfb\x01\r", "\r\r"},
      {"a\0b\0\0"s, "ab"},  // NUL elsewhere is the terminal's no-operation
      // A subnegotiation ends at IAC SE or after 256 bytes, whichever first.
      {"\xff\xfa"s + std::string(254, 'x') + "\xff\xf0z", "z"},
      {"\xff\xfa"s + std::string(300, 'x') + "k", std::string(44, 'x') + "k"},
      {"\xff\xfa"s + std::string(255, '\xff') + "\xff\xf0k", "\xf0k"},
  };
  for (const Case& c : cases) {
    TelnetInput filter;
    std::string got;
    for (char byte : c.in) {
      if (auto out = filter.Feed(uint8_t(byte))) got.push_back(char(*out));
    }
    EXPECT_EQ(got, c.out) << "input of " << c.in.size() << " bytes";
  }
}

// A serial line on a pty: the door holds the slave as its device, the test
// plays the modem on the master.
struct PtyModem {
  int master = -1;
  int slave = -1;
  std::string path;
  PtyModem() {
    char name[128];
    EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    path = name;
    termios t{};
    tcgetattr(slave, &t);
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    t.c_lflag |= ECHO | ICANON;
    tcsetattr(slave, TCSANOW, &t);
  }
  ~PtyModem() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  std::string Received() const { return rt::testing::ReadAvailable(master); }
};

TEST(SerialLine, RawModeWithTheSpeedKept) {
  PtyModem modem;
  std::string error;
  auto line = OpenLine(modem.path, &error);
  ASSERT_TRUE(line) << error;
  termios t{};
  ASSERT_EQ(tcgetattr(modem.slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);

  ASSERT_EQ(write(modem.master, "AT\r\x03\xff", 5), 5);
  std::string got;
  for (int i = 0; i < 1000 && got.size() < 5; ++i) {
    if (auto byte = line->Read()) {
      got.push_back(char(*byte));
    } else {
      pollfd in = {line->InputDescriptor(), POLLIN, 0};
      poll(&in, 1, 10);
    }
  }
  EXPECT_EQ(got, "AT\r\x03\xff");  // no echo, no line editing, Ctrl-C is data
  EXPECT_EQ(modem.Received(), "");

  WriteAll(*line, "line\n");
  line->Flush();
  EXPECT_EQ(modem.Received(), "line\n");  // no CR added
  EXPECT_TRUE(line->Carrier());
  line->SetDtr(false);  // a pty has no modem lines: nothing happens
  line->SetDtr(true);
  EXPECT_TRUE(line->Carrier());

  line.reset();
  ASSERT_EQ(tcgetattr(modem.slave, &t), 0);
  EXPECT_NE(t.c_lflag & ECHO, 0u);  // the board gets its settings back
}

TEST(SerialLine, CarrierGoesWhenThePtyIsHungUp) {
  PtyModem modem;
  auto line = OpenLine(modem.path, nullptr);
  ASSERT_TRUE(line);
  close(modem.master);
  modem.master = -1;
  EXPECT_FALSE(line->Carrier());
  EXPECT_FALSE(line->Read());
}

TEST(OpenLine, ClearErrors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  const std::string closed = "fd:" + std::to_string(fds[0]);
  struct Case {
    std::string setting;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"", "no line given"},
      {"fd:", "not a descriptor number"},
      {"fd:x1", "not a descriptor number"},
      {"fd:-1", "not a descriptor number"},
      {"fd:12345678901", "not a descriptor number"},
      {closed, "Bad file descriptor"},
      {"/nonexistent/ttyS9", "/nonexistent/ttyS9: No such file or directory"},
      {"/dev/null", "/dev/null: Inappropriate ioctl"},
      {"/dev/ttyS0,telnet", "telnet option"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(OpenLine(c.setting, &error)) << c.setting;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.setting << " gave " << error;
  }
}

}  // namespace
}  // namespace line

namespace line {
namespace {

TEST(DescriptorLine, TerminalHandedOverIsRawWhileOpen) {
  PtyModem modem;
  auto line = OpenLine("fd:" + std::to_string(modem.slave), nullptr);
  ASSERT_TRUE(line);
  termios t{};
  ASSERT_EQ(tcgetattr(modem.slave, &t), 0);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
  ASSERT_EQ(write(modem.master, "k", 1), 1);
  std::optional<uint8_t> got;
  for (int i = 0; i < 100 && !got; ++i) {
    got = line->Read();
    if (!got) usleep(10000);
  }
  EXPECT_EQ(got, uint8_t('k'));  // no Enter needed
  line.reset();
  ASSERT_EQ(tcgetattr(modem.slave, &t), 0);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
}

}  // namespace
}  // namespace line

namespace line {
namespace {

TEST(NoLine, SendsNowhereHearsNothingAndHoldsTheCarrier) {
  std::string error;
  auto line = OpenLine("none", &error);
  ASSERT_TRUE(line) << error;
  WriteAll(*line, std::string(10000, 'x'));
  line->Flush();
  EXPECT_FALSE(line->Peek());
  EXPECT_FALSE(line->Read());
  EXPECT_TRUE(line->Carrier());
  line->SetDtr(false);
  EXPECT_TRUE(line->Carrier());
  EXPECT_EQ(line->InputDescriptor(), -1);
}

TEST(OpenLine, Door32MustBeResolvedFirst) {
  std::string error;
  EXPECT_FALSE(OpenLine("door32,utf8", &error));
  EXPECT_NE(error.find("no DOOR32.SYS handle"), std::string::npos) << error;
}

}  // namespace
}  // namespace line

namespace line {
namespace {

std::string Command(uint8_t verb, uint8_t option) {
  return {char(kTelnetIac), char(verb), char(option)};
}

constexpr uint8_t kNaws = 31;
constexpr uint8_t kTerminalType = 24;

const std::string kOpening =
    Command(kTelnetWill, kTelnetEcho) + Command(kTelnetWill, kTelnetSuppressGoAhead) +
    Command(kTelnetWill, kTelnetBinary) + Command(kTelnetDo, kTelnetBinary);

// The client's answers to the door's opening offer, and the door's replies.
TEST(TelnetNegotiation, TableOfClientAnswers) {
  const std::string agree = Command(kTelnetDo, kTelnetEcho) +
                            Command(kTelnetDo, kTelnetSuppressGoAhead) +
                            Command(kTelnetDo, kTelnetBinary) + Command(kTelnetWill, kTelnetBinary);
  const std::string refuse =
      Command(kTelnetDont, kTelnetEcho) + Command(kTelnetDont, kTelnetSuppressGoAhead) +
      Command(kTelnetDont, kTelnetBinary) + Command(kTelnetWont, kTelnetBinary);
  struct Case {
    std::string name;
    std::string client;
    std::string answers;  // after the opening offer
    bool door_echoes;
    bool door_binary;
    bool client_binary;
  };
  const std::vector<Case> cases = {
      {"agree", agree, "", true, true, true},
      {"refuse", refuse, "", false, false, false},
      {"agree twice: the repeat is not answered", agree + agree, "", true, true, true},
      {"refuse twice", refuse + refuse, "", false, false, false},
      {"refuse, then ask after all", refuse + Command(kTelnetDo, kTelnetEcho),
       Command(kTelnetWill, kTelnetEcho), true, false, false},
      {"agree, then turn echo off", agree + Command(kTelnetDont, kTelnetEcho),
       Command(kTelnetWont, kTelnetEcho), false, true, true},
      {"the client offers to echo as well", agree + Command(kTelnetWill, kTelnetEcho),
       Command(kTelnetDont, kTelnetEcho), true, true, true},
      {"the client suppresses go-ahead too", agree + Command(kTelnetWill, kTelnetSuppressGoAhead),
       Command(kTelnetDo, kTelnetSuppressGoAhead), true, true, true},
      {"unknown options refused, each once per request",
       Command(kTelnetWill, kNaws) + Command(kTelnetDo, kTerminalType) +
           Command(kTelnetWill, kTerminalType) + Command(kTelnetWont, kNaws) +
           Command(kTelnetDont, kTerminalType),
       Command(kTelnetDont, kNaws) + Command(kTelnetWont, kTerminalType) +
           Command(kTelnetDont, kTerminalType),
       false, false, false},
      {"subnegotiation is not answered",
       agree + "\xff\xfa\x18\x00xterm\xff\xf0" + "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", "", true,
       true, true},
  };
  for (const Case& c : cases) {
    TelnetInput telnet;
    telnet.StartNegotiation();
    EXPECT_EQ(telnet.TakeAnswers(), kOpening) << c.name;
    std::string data;
    for (char byte : c.client) {
      if (auto out = telnet.Feed(uint8_t(byte))) data.push_back(char(*out));
    }
    EXPECT_EQ(data, "") << c.name;
    EXPECT_EQ(telnet.TakeAnswers(), c.answers) << c.name;
    EXPECT_EQ(telnet.DoorDoes(kTelnetEcho), c.door_echoes) << c.name;
    EXPECT_EQ(telnet.DoorDoes(kTelnetBinary), c.door_binary) << c.name;
    EXPECT_EQ(telnet.ClientDoes(kTelnetBinary), c.client_binary) << c.name;
    EXPECT_FALSE(telnet.ClientDoes(kTelnetEcho)) << c.name;
  }
}

// Two parties that both follow the rules settle in one round: the door's
// answers fed to a second door come back with nothing more to say.
TEST(TelnetNegotiation, TwoDoorsFacingEachOtherDoNotLoop) {
  TelnetInput a;
  TelnetInput b;
  a.StartNegotiation();
  b.StartNegotiation();
  std::string to_b = a.TakeAnswers();
  std::string to_a = b.TakeAnswers();
  for (int round = 0; round < 4 && !(to_a.empty() && to_b.empty()); ++round) {
    for (char byte : to_b) EXPECT_FALSE(b.Feed(uint8_t(byte)));
    for (char byte : to_a) EXPECT_FALSE(a.Feed(uint8_t(byte)));
    to_b = a.TakeAnswers();
    to_a = b.TakeAnswers();
  }
  EXPECT_EQ(to_a, "");
  EXPECT_EQ(to_b, "");
}

TEST(TelnetNegotiation, FilterOnlyAnswersNothing) {
  TelnetInput telnet;
  std::string data;
  for (char byte : Command(kTelnetDo, kTelnetEcho) + Command(kTelnetWill, kNaws) + "k") {
    if (auto out = telnet.Feed(uint8_t(byte))) data.push_back(char(*out));
  }
  EXPECT_EQ(data, "k");
  EXPECT_EQ(telnet.TakeAnswers(), "");
}

TEST(TelnetLine, TheDoorSpeaksFirstAndAnswersRequestsSplitAcrossReads) {
  SocketCaller call;
  auto line = OpenLine(call.Setting(",telnet"), nullptr);
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->Peek());
  line->PrepareWait();
  EXPECT_EQ(call.Received(), kOpening);
  call.Send("\xff");
  EXPECT_FALSE(line->Peek());
  call.Send("\xfb");
  EXPECT_FALSE(line->Peek());
  call.Send(
      "\x1f"
      "a\xff\xfa\x18");
  EXPECT_EQ(line->Read(), uint8_t('a'));
  call.Send("\x00VT100\xff"sv);
  EXPECT_FALSE(line->Peek());
  call.Send("\xf0z"sv);
  EXPECT_EQ(ReadAll(*line), "z");
  line->PrepareWait();
  EXPECT_EQ(call.Received(), Command(kTelnetDont, kNaws));
}

// Bytes that make no byte for the door never keep a poll for long: each
// takes a bounded share of them and gives nothing, until the key behind
// them comes.
TEST(FilterLine, AFloodThatMakesNoByteLeavesEachPollWithNothing) {
  struct Case {
    const char* options;
    std::string flood_unit;
  };
  const Case cases[] = {
      {",telnet,negotiated", "\xff\xf1"s},  // IAC NOP
      {",utf8", "\xff"s},                   // never UTF-8
  };
  for (const Case& c : cases) {
    SocketCaller call;
    auto line = OpenLine(call.Setting(c.options), nullptr);
    ASSERT_TRUE(line);
    std::string flood;
    while (flood.size() < 8192) flood += c.flood_unit;
    call.Send(flood + "k");
    int empty_polls = 0;
    std::optional<uint8_t> byte;
    while (!(byte = line->Peek()) && empty_polls < 100'000) ++empty_polls;
    EXPECT_EQ(byte, uint8_t('k')) << c.options;
    EXPECT_GE(empty_polls, 8192 / 256 / 2) << c.options;  // many short polls, not one long one
  }
}

TEST(TelnetLine, NegotiatedByTheBoardSendsNothingOfItsOwn) {
  SocketCaller call;
  auto line = OpenLine(call.Setting(",telnet,negotiated"), nullptr);
  ASSERT_TRUE(line);
  call.Send(Command(kTelnetDo, kTelnetEcho) + "k");
  EXPECT_EQ(ReadAll(*line), "k");
  line->Flush();
  EXPECT_EQ(call.Received(), "");
}

}  // namespace
}  // namespace line

namespace line {
namespace {

TEST(OpenLine, OnlyADescriptorOpenBothWaysIsALine) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int write_only = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int read_write = open("/dev/null", O_RDWR | O_CLOEXEC);
  SocketCaller call;
  struct Case {
    int fd;
    bool opens;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {pipe_fds[0], false, "is not open for both reading and writing"},
      {pipe_fds[1], false, "is not open for both reading and writing"},
      {write_only, false, "is not open for both reading and writing"},
      {read_write, true, ""},
      {call.door, true, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    auto line = OpenLine("fd:" + std::to_string(c.fd), &error);
    EXPECT_EQ(line != nullptr, c.opens) << c.fd << ": " << error;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.fd << " gave " << error;
  }
  for (int fd : {pipe_fds[0], pipe_fds[1], write_only, read_write}) close(fd);
}

TEST(OpenLine, StdioNeedsInputOnZeroAndOutputOnOne) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int saved_in = dup(0);
  dup2(pipe_fds[1], 0);  // standard input that can only be written
  std::string error;
  auto line = OpenLine("stdio", &error);
  dup2(saved_in, 0);
  close(saved_in);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  EXPECT_FALSE(line);
  EXPECT_NE(error.find("descriptor 0 is not open for reading"), std::string::npos) << error;
}

}  // namespace
}  // namespace line

namespace line {
namespace {

using Clock = std::chrono::steady_clock;

// A caller whose connection holds little: the door's side takes a few
// kilobytes, then waits for the caller to read.
struct NarrowCaller : SocketCaller {
  NarrowCaller() {
    int size = 4096;
    EXPECT_EQ(setsockopt(door, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
    EXPECT_EQ(setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
  }
};

TEST(DescriptorLine, ACallerWhoStopsReadingNeverBlocksTheDoorAndStallsTheCarrier) {
  NarrowCaller call;
  auto line = OpenLine(call.Setting(",stall=1"), nullptr);
  ASSERT_TRUE(line);
  const std::string text = Pattern(1 << 20);
  const auto start = Clock::now();
  std::size_t written = 0;
  // The door goes on sending and asking for the carrier as it does before
  // every byte; no single write may hold it up for long.
  auto longest = Clock::duration::zero();
  while (line->Carrier() && written < text.size()) {
    const auto before = Clock::now();
    line->Write(uint8_t(text[written++]));
    longest = std::max(longest, Clock::now() - before);
    ASSERT_LT(Clock::now() - start, std::chrono::seconds(20));
  }
  const auto took = Clock::now() - start;
  EXPECT_FALSE(line->Carrier());
  EXPECT_LT(written, text.size());
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(longest, std::chrono::milliseconds(500));
  EXPECT_FALSE(line->Read());
  EXPECT_EQ(line->InputDescriptor(), -1);
  // Flush gives up at once on a line that is gone.
  const auto flushed = Clock::now();
  line->Flush();
  EXPECT_LT(Clock::now() - flushed, std::chrono::milliseconds(200));
  // What got through is the start of what was sent, in order.
  const std::string got = call.Received();
  EXPECT_GT(got.size(), 0u);
  EXPECT_EQ(got, text.substr(0, got.size()));
}

// A caller who types on and never reads: the door echoes each key and
// waits for the next, and each wait sends what the line takes. The queue
// stays within its bound; the write beyond it waits, and the stall time
// ends the carrier.
TEST(DescriptorLine, TheQueueStaysWithinItsBoundUntilTheStallEndsTheCarrier) {
  NarrowCaller call;
  auto line = OpenLine(call.Setting(",stall=3"), nullptr);
  ASSERT_TRUE(line);
  const auto start = Clock::now();
  std::size_t written = 0;
  // A wait after every few echoes (every one would make the loop too slow
  // to reach the bound within the stall time in the sanitizer build).
  while (line->Carrier() && written < 3 * kMaxQueuedOutput) {
    line->Write('a');
    line->Write('\b');
    written += 2;
    if (written % 32 == 0) line->PrepareWait();
    if (written % 8192 == 0) {
      ASSERT_LT(Clock::now() - start, std::chrono::seconds(20));
    }
  }
  EXPECT_FALSE(line->Carrier());
  // What the socket took, at most: the two small buffers and some slack.
  EXPECT_LE(written, kMaxQueuedOutput + 64 * 1024);
  EXPECT_GE(written, kMaxQueuedOutput);
  // Beyond the bound the writes waited: only the stall time, which starts
  // after `start`, ended the carrier.
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(3));
}

// The same with the output written in blocks, as a screen file goes out.
TEST(DescriptorLine, BlocksStayWithinTheQueuesBoundUntilTheStallEndsTheCarrier) {
  NarrowCaller call;
  auto line = OpenLine(call.Setting(",stall=2"), nullptr);
  ASSERT_TRUE(line);
  const auto start = Clock::now();
  const std::string block(16384, 'b');
  std::size_t written = 0;
  while (line->Carrier() && written < 3 * kMaxQueuedOutput) {
    line->WriteBlock(block);
    written += block.size();
    line->PrepareWait();
    ASSERT_LT(Clock::now() - start, std::chrono::seconds(20));
  }
  EXPECT_FALSE(line->Carrier());
  EXPECT_LE(written, kMaxQueuedOutput + 64 * 1024 + block.size());
}

TEST(DescriptorLine, InputWaitsWhileTheQueueIsAllButFull) {
  NarrowCaller call;
  auto line = OpenLine(call.Setting(",stall=60"), nullptr);
  ASSERT_TRUE(line);
  // Queued until the wait no longer watches for input: all but the bound.
  std::size_t written = 0;
  while (line->PrepareWait().input >= 0 && written < 2 * kMaxQueuedOutput) {
    for (int i = 0; i < 1024; ++i) line->Write('x');
    written += 1024;
  }
  EXPECT_GE(written, kMaxQueuedOutput - 4096);
  EXPECT_LT(written, kMaxQueuedOutput + 64 * 1024);  // less what the socket took
  call.Send("k");
  EXPECT_FALSE(line->Peek());  // the key stays in the connection
  Line::WaitNeeds needs = line->PrepareWait();
  EXPECT_EQ(needs.input, -1);  // the wait is for room, not for keys
  EXPECT_GE(needs.output, 0);
  EXPECT_GT(needs.milliseconds, 0);  // the stall time is the deadline
  // The caller reads again: the output goes, then the key comes.
  std::size_t got = 0;
  std::optional<uint8_t> key;
  while (!(key = line->Peek()) && got < 2 * kMaxQueuedOutput) {
    pollfd in = {call.caller, POLLIN, 0};
    poll(&in, 1, 100);
    got += call.Received().size();
    line->PrepareWait();
  }
  EXPECT_EQ(key, uint8_t('k'));
  EXPECT_TRUE(line->Carrier());
  shutdown(call.caller, SHUT_RDWR);  // the rest need not wait for the stall
}

bool StopIsRequested() {
  return true;
}

TEST(DescriptorLine, AFullQueueStopsWaitingWhenTheProgramIsToStop) {
  NarrowCaller call;
  auto line = OpenLine(call.Setting(",stall=60"), nullptr);
  ASSERT_TRUE(line);
  SetStopCheck(StopIsRequested);
  const auto start = Clock::now();
  // Byte by byte and in blocks, well past the bound: each write that finds
  // the queue full gives up waiting at once.
  for (std::size_t i = 0; i < kMaxQueuedOutput + 3 * 4096; ++i) line->Write('x');
  const std::string block(64 * 1024, 'y');
  line->WriteBlock(block);
  line->WriteBlock(std::string_view(block).substr(0, 100));
  line->Flush();
  EXPECT_TRUE(line->Carrier());  // it gave up waiting; the stall did not end it
  line.reset();                  // its last flush gives up too
  SetStopCheck(nullptr);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(DescriptorLine, ASlowReaderKeepsTheCarrierAndGetsEverythingInOrder) {
  NarrowCaller call;
  auto line = OpenLine(call.Setting(",stall=1"), nullptr);
  ASSERT_TRUE(line);
  const std::string text = Pattern(24 * 1024);
  std::string got;
  std::thread reader([&] {
    // A little every 300 ms: slower than the door sends, never still for a
    // whole stall time.
    char chunk[3000];
    while (got.size() < text.size()) {
      pollfd in = {call.caller, POLLIN, 0};
      if (poll(&in, 1, 5000) <= 0) break;
      ssize_t n = read(call.caller, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, std::size_t(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  for (char c : text) {
    ASSERT_TRUE(line->Carrier());
    line->Write(uint8_t(c));
  }
  line->Flush();
  EXPECT_TRUE(line->Carrier());
  reader.join();
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

TEST(DescriptorLine, FlushOnAStuckLineEndsAfterTheStallTime) {
  NarrowCaller call;
  auto line = OpenLine(call.Setting(",stall=1"), nullptr);
  ASSERT_TRUE(line);
  WriteAll(*line, Pattern(64 * 1024));
  const auto start = Clock::now();
  line->Flush();
  const auto took = Clock::now() - start;
  EXPECT_FALSE(line->Carrier());
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(Utf8AutoLine, TheTerminalsAnswersChooseTheCodePage) {
  const std::string utf8_answers = "\x1b[3;1R\x1b[3;2R";
  struct Case {
    std::string name;
    std::string options;
    std::string typed;  // what the caller's side sends before the door asks
    TerminalVerdict verdict;
    std::string keys;   // what the door reads afterwards
    std::string frame;  // how CP437 0xC9 reaches the caller
  };
  const std::vector<Case> cases = {
      {"a UTF-8 terminal", ",utf8=auto", utf8_answers, TerminalVerdict::kUtf8, "", "\xe2\x95\x94"},
      {"a CP437 terminal", ",utf8=auto", "\x1b[3;1R\x1b[3;3R", TerminalVerdict::kCp437, "", "\xc9"},
      {"keys around the answers", ",utf8=auto", "ab\x1b[3;1Rc\xc3\xa9\x1b[3;2R\x1b",
       TerminalVerdict::kUtf8, "abc\x82\x1b", "\xe2\x95\x94"},
      {"over telnet", ",telnet,utf8=auto", "\xff\xfd\x01\x1b[3;1R\xff\xfd\x03\x1b[3;2R",
       TerminalVerdict::kUtf8, "", "\xe2\x95\x94"},
      {"no answer", ",utf8=auto", "", TerminalVerdict::kNoAnswer, "", "\xc9"},
  };
  for (const Case& c : cases) {
    SocketCaller call;
    call.Send(c.typed);
    std::optional<TerminalVerdict> verdict;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    auto line = OpenLine(call.Setting(c.options), &error, &verdict);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(line) << c.name << ": " << error;
    EXPECT_EQ(verdict, c.verdict) << c.name;
    // Every answer in: no waiting; none: the probe's second, not more.
    if (c.verdict == TerminalVerdict::kNoAnswer) {
      EXPECT_GE(took, 900ms) << c.name;
    } else {
      EXPECT_LT(took, 900ms) << c.name;
    }
    std::string sent = call.Received();
    const std::string erase(c.verdict == TerminalVerdict::kUtf8 ? kProbeEraseOneColumn
                                                                : kProbeEraseTwoColumns);
    EXPECT_EQ(sent.substr(sent.size() - kProbeRequest.size() - erase.size()),
              std::string(kProbeRequest) + erase)
        << c.name;
    EXPECT_EQ(ReadAll(*line), c.keys) << c.name;
    line->Write(0xC9);
    line->Flush();
    EXPECT_EQ(call.Received(), c.frame) << c.name;
  }
}

TEST(Utf8AutoLine, AnswersAfterTheProbeGaveUpNeverBecomeKeys) {
  SocketCaller call;
  std::optional<TerminalVerdict> verdict;
  auto line = OpenLine(call.Setting(",utf8=auto"), nullptr, &verdict);
  ASSERT_TRUE(line);
  EXPECT_EQ(verdict, TerminalVerdict::kNoAnswer);
  // A slow link: both answers come late, a key between them; an Esc typed
  // alone is a key at once.
  call.Send("\x1b[3;1Rx\x1b[3;3R\x1b");
  EXPECT_EQ(ReadAll(*line), "x\x1b");
  // Once both have come, a report-like text is keys again.
  call.Send("\x1b[1;1R");
  EXPECT_EQ(ReadAll(*line), "\x1b[1;1R");
}

TEST(Utf8AutoLine, NoCallerAsksNothingAndWaitsForNothing) {
  std::optional<TerminalVerdict> verdict;
  const auto start = std::chrono::steady_clock::now();
  auto line = OpenLine("none,utf8=auto", nullptr, &verdict);
  ASSERT_TRUE(line);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(verdict, TerminalVerdict::kNoAnswer);
}

}  // namespace
}  // namespace line
