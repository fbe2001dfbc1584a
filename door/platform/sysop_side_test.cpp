#include "door/platform/sysop_side.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/testing.h"

namespace pc {
namespace {

// A headless door (its terminal never started) with a console attached.
class SysopSideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sysop-side-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    ASSERT_TRUE(console_.Listen(1, nullptr, directory_));
    console_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, console_.SocketPath().c_str());
    ASSERT_EQ(connect(console_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Send(EncodeMessage(ConsoleMessageType::kHello, EncodeHello(ConsoleIntent::kAttach)));
    side_.Refresh(true);
    ASSERT_TRUE(console_.Attached());
  }
  void TearDown() override {
    console_.End("");
    close(console_fd_);
    ASSERT_EQ(std::system(("rm -rf '" + directory_ + "'").c_str()), 0);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(send(console_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  void Keys(const std::string& keys) { Send(EncodeMessage(ConsoleMessageType::kKeys, keys)); }

  rt::testing::RecordingLog log_;
  std::string directory_;
  Terminal terminal_;
  ConsoleServer console_;
  SysopSide side_{terminal_, console_};
  int console_fd_ = -1;
};

TEST_F(SysopSideTest, TheConsolesKeysAreTheKeyboardsWithExtendedKeysWhole) {
  EXPECT_FALSE(side_.KeyWaiting());
  Keys(std::string("a\0\x41", 3));  // a, F7
  ASSERT_TRUE(side_.KeyWaiting());
  EXPECT_EQ(side_.ReadKey(), 'a');
  EXPECT_EQ(side_.ReadKey(), 0);
  EXPECT_EQ(side_.ReadKey(), 0x41);
  EXPECT_FALSE(side_.KeyWaiting());
}

TEST_F(SysopSideTest, AFlushKeepsKeysAlreadyTakenIn) {
  Keys("ab");
  ASSERT_TRUE(side_.KeyWaiting());  // taken in from the socket
  side_.Flush();
  EXPECT_EQ(side_.ReadKey(), 'a');
  EXPECT_EQ(side_.ReadKey(), 'b');
}

TEST_F(SysopSideTest, NoKeyCanComeOnceTheConsoleIsGone) {
  close(console_fd_);
  console_fd_ = -1;
  side_.Refresh(true);
  EXPECT_FALSE(console_.Attached());
  EXPECT_EQ(side_.ReadKey(), 0);  // at once: headless, and no console
}

TEST_F(SysopSideTest, AShellAskedForAtAConsoleThatGoesAwayGetsNoTerminal) {
  Keys(std::string("\0\x3d", 2));  // F3
  EXPECT_EQ(side_.ReadKey(), 0);
  EXPECT_EQ(side_.ReadKey(), 0x3d);
  // The console goes instead of handing its terminal over: the shell gets
  // none (it runs on /dev/null), and the door does not wait for it.
  shutdown(console_fd_, SHUT_WR);
  EXPECT_EQ(side_.ShellTerminal(), -1);
  side_.TakeBack();
}

}  // namespace
}  // namespace pc
