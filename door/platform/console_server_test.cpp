#include "door/platform/console_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "door/platform/video_memory.h"
#include "runtime/testing.h"

namespace pc {
namespace {

class ConsoleServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/console-server-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    ASSERT_TRUE(server_.Listen(
        3, [] { return NodeInfo{0, "Ann", "Lakeside", 17, 2, "stdio", false}; }, directory_));
  }
  void TearDown() override {
    server_.End("ended\r\n");
    EXPECT_NE(access(server_.SocketPath().c_str(), F_OK), 0) << "the socket stays";
    for (int fd : consoles_) close(fd);
    ASSERT_EQ(std::system(("rm -rf '" + directory_ + "'").c_str()), 0);
  }

  // A console connected to node 3, its receive buffer as small as allowed
  // when `narrow`.
  int Connect(bool narrow = false) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (narrow) {
      int size = 1;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, server_.SocketPath().c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    consoles_.push_back(fd);
    server_.Service(true);
    return fd;
  }
  void Say(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    server_.Service(true);
  }
  void Hello(int fd, ConsoleIntent intent) {
    Say(fd, EncodeMessage(ConsoleMessageType::kHello, EncodeHello(intent)));
  }
  // Every message the door sent `fd` so far; `closed` tells whether the
  // door closed it.
  std::vector<ConsoleMessage> Heard(int fd, bool* closed = nullptr) {
    ConsoleMessageReader reader;
    uint8_t buffer[65536];
    bool eof = false;
    for (;;) {
      ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) {
        eof = n == 0;
        break;
      }
      reader.Feed(buffer, std::size_t(n));
    }
    if (closed != nullptr) *closed = eof;
    std::vector<ConsoleMessage> out;
    while (auto message = reader.Next()) out.push_back(*message);
    return out;
  }

  rt::testing::RecordingLog log_;
  std::string directory_;
  ConsoleServer server_;
  std::vector<int> consoles_;
};

TEST_F(ConsoleServerTest, AnswersTheNodesLineAndLetsGo) {
  int fd = Connect();
  Hello(fd, ConsoleIntent::kQuery);
  shutdown(fd, SHUT_WR);
  server_.Service(true);
  bool closed = false;
  std::vector<ConsoleMessage> heard = Heard(fd, &closed);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].type, ConsoleMessageType::kInfo);
  EXPECT_EQ(ParseNodeInfo(heard[0].payload),
            (NodeInfo{3, "Ann", "Lakeside", 17, 2, "stdio", false}));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(server_.Attached());
}

TEST_F(ConsoleServerTest, AttachedConsoleGetsTheScreenAndGivesKeys) {
  Video().Char(1, 1) = 'R';
  int fd = Connect();
  Hello(fd, ConsoleIntent::kAttach);
  EXPECT_TRUE(server_.Attached());
  std::vector<ConsoleMessage> heard = Heard(fd);
  ASSERT_EQ(heard.size(), 1u);
  ASSERT_EQ(heard[0].type, ConsoleMessageType::kScreen);
  EXPECT_EQ(ParseScreen(heard[0].payload)->video.Char(1, 1), 'R');

  Say(fd, EncodeMessage(ConsoleMessageType::kKeys, std::string("x\0\x41", 3)));
  std::string keys;
  while (server_.KeyWaiting()) keys += char(server_.TakeKey());
  EXPECT_EQ(keys, std::string("x\0\x41", 3));
  Say(fd, EncodeMessage(ConsoleMessageType::kBreak));
  EXPECT_TRUE(server_.TakeBreak());
  EXPECT_FALSE(server_.TakeBreak());

  // A changed screen goes out; an unchanged one does not again.
  Video().Char(1, 1) = 'S';
  server_.Service(true);
  server_.Service(true);
  heard = Heard(fd);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(ParseScreen(heard[0].payload)->video.Char(1, 1), 'S');
  Video().Char(1, 1) = ' ';
}

TEST_F(ConsoleServerTest, OneConsoleAtATimeUnlessTakenOver) {
  int first = Connect();
  Hello(first, ConsoleIntent::kAttach);
  int second = Connect();
  Hello(second, ConsoleIntent::kAttach);
  std::vector<ConsoleMessage> heard = Heard(second);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].type, ConsoleMessageType::kRefused);
  EXPECT_EQ(heard[0].payload, "node 3 has a console attached already; --force takes it over");

  int third = Connect();
  Hello(third, ConsoleIntent::kTakeOver);
  heard = Heard(first);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].type, ConsoleMessageType::kTakenOver);
  Say(first, EncodeMessage(ConsoleMessageType::kKeys, "lost"));  // no longer counts
  Say(third, EncodeMessage(ConsoleMessageType::kKeys, "kept"));
  std::string keys;
  while (server_.KeyWaiting()) keys += char(server_.TakeKey());
  EXPECT_EQ(keys, "kept");
}

TEST_F(ConsoleServerTest, GarbageOrAConsoleGoneMidMessageIsDropped) {
  struct Case {
    const char* what;
    std::string bytes;
    bool close_after;
  };
  const Case cases[] = {
      {"an unknown message", std::string("\x63\x00\x00", 3), false},
      {"a key cut in two", EncodeMessage(ConsoleMessageType::kKeys, std::string("a\0", 2)), false},
      {"a door's message", EncodeMessage(ConsoleMessageType::kScreen, "x"), false},
      {"gone mid-message",
       std::string("\x02\x10\x00"
                   "abc",
                   6),
       true},
  };
  for (const Case& c : cases) {
    int fd = Connect();
    Hello(fd, ConsoleIntent::kAttach);
    ASSERT_TRUE(server_.Attached()) << c.what;
    Say(fd, c.bytes);
    if (c.close_after) {
      shutdown(fd, SHUT_RDWR);
      server_.Service(true);
    }
    EXPECT_FALSE(server_.Attached()) << c.what;
    EXPECT_FALSE(server_.KeyWaiting()) << c.what;
  }
  // A hello that is no hello.
  int fd = Connect();
  Say(fd, EncodeMessage(ConsoleMessageType::kKeys, "x"));
  bool closed = false;
  Heard(fd, &closed);
  EXPECT_TRUE(closed);
}

TEST_F(ConsoleServerTest, AConsoleThatStopsReadingIsDroppedWithoutWaitingForIt) {
  server_.SetStallMilliseconds(200);
  int fd = Connect(true);
  Hello(fd, ConsoleIntent::kAttach);
  ASSERT_TRUE(server_.Attached());
  // Screen after screen while the console reads nothing: each Service comes
  // back, only the newest screen is kept, and the console goes at the stall.
  for (int i = 0; server_.Attached() && i < 1000; ++i) {
    Video().Char(1, 2) = uint8_t('a' + i % 26);
    server_.Service(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(server_.Attached());
  Video().Char(1, 2) = ' ';
}

TEST_F(ConsoleServerTest, TheEndTellsTheAttachedConsole) {
  int fd = Connect();
  Hello(fd, ConsoleIntent::kAttach);
  Heard(fd);
  server_.NoteEndText(" \xfe CARRIER LOST!\r\n");
  server_.End("The door on node 3 has ended (exit code 1).\r\n");
  bool closed = false;
  std::vector<ConsoleMessage> heard = Heard(fd, &closed);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].type, ConsoleMessageType::kScreen);
  EXPECT_EQ(heard[1].type, ConsoleMessageType::kEnded);
  EXPECT_EQ(heard[1].payload,
            "The door on node 3 has ended (exit code 1).\r\n \xfe CARRIER LOST!\r\n");
  EXPECT_TRUE(closed);
  EXPECT_FALSE(server_.Listening());
}

TEST(ConsoleServerListen, ASecondDoorOnTheNodeGoesWithout) {
  rt::testing::RecordingLog log;
  char pattern[] = "/tmp/console-server-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  ConsoleServer first;
  ConsoleServer second;
  EXPECT_TRUE(first.Listen(5, nullptr, pattern));
  EXPECT_FALSE(second.Listen(5, nullptr, pattern));
  EXPECT_TRUE(log.Has("node 5 already has a door listening at " + std::string(pattern) +
                      "/node5; the door runs without a console"));
  first.End("");
  ConsoleServer third;  // the node is free again
  EXPECT_TRUE(third.Listen(5, nullptr, pattern));
  third.End("");
  ASSERT_EQ(std::system((std::string("rm -rf ") + pattern).c_str()), 0);
}

}  // namespace
}  // namespace pc
