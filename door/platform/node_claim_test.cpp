/*
 * Checks node claiming in a fresh temporary directory, with real listening sockets as running
 * doors. Sockets and claimed locks go into one descriptor list, so they stay in force until
 * teardown closes them. Since flock belongs to the open file and not to the process, claims made
 * by this one process exclude each other as those of separate doors do.
 */
#include "door/platform/node_claim.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "door/platform/run_directory.h"

namespace pc {
namespace {

class NodeClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/node-claim-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    for (int fd : open_) close(fd);
    std::string command = "rm -rf '" + directory_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // A door listening on `node`'s socket.
  void Listen(int node) {
    const std::string path = NodeSocketPath(directory_, node);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The directory's 27 characters and "/node2" make 33, well within sun_path.
    std::strcpy(address.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing accepts here: a probe's connect completes from the backlog, and a full backlog
    // counts as running too.
    ASSERT_EQ(listen(fd, 4), 0);
    open_.push_back(fd);
  }
  NodeClaim Claim(int most = 255) {
    NodeClaim claim = ClaimFreeNode(directory_, most);
    if (claim.lock >= 0) open_.push_back(claim.lock);
    return claim;
  }

  std::string directory_;
  std::vector<int> open_;
};

TEST_F(NodeClaimTest, TakesTheLowestNodeNoDoorHasOrHolds) {
  Listen(2);
  EXPECT_EQ(Claim().node, 1);
  // Node 1's lock is held, node 2 runs: the next door gets 3, then 4.
  EXPECT_EQ(Claim().node, 3);
  EXPECT_EQ(Claim().node, 4);
}

TEST_F(NodeClaimTest, ALockLetGoIsFreeAgain) {
  NodeClaim first = Claim();
  ASSERT_EQ(first.node, 1);
  EXPECT_EQ(Claim().node, 2);
  // The door on node 1 ended: its node is the lowest free one again.
  close(first.lock);
  // Taken off the list so that teardown does not close this number again, which the next claim's
  // lock may have been given.
  open_.erase(std::find(open_.begin(), open_.end(), first.lock));
  EXPECT_EQ(Claim().node, 1);
}

TEST_F(NodeClaimTest, EveryNodeBusyOrNoDirectorySaysWhy) {
  Listen(1);
  Listen(2);
  NodeClaim none = Claim(2);
  EXPECT_EQ(none.node, 0);
  EXPECT_NE(none.error.find("every node from 1 to 2 is busy"), std::string::npos) << none.error;

  NodeClaim missing = ClaimFreeNode(directory_ + "/gone", 5);
  EXPECT_EQ(missing.node, 0);
  EXPECT_NE(missing.error.find(directory_ + "/gone/node1.lock: No such file or directory"),
            std::string::npos)
      << missing.error;
}

}  // namespace
}  // namespace pc
