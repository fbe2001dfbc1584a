/*
 * Checks the choice, the making and the refusal of the run directory, and the search for nodes in
 * it, against real directories and Unix sockets under /tmp. The choice is tested first on plain
 * arguments, then through the process environment, which RunDirectorySettings changes for one
 * scope. The other tests share a fixture that gives each a fresh base directory and binds node
 * sockets in it. Steps that give a directory to another user need root and are skipped without it.
 */
#include "door/platform/run_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace pc {
namespace {

TEST(RunDirectory, ChoiceFollowsTheSettingsThenTheUser) {
  struct Case {
    const char* run;
    const char* xdg;
    unsigned uid;
    const char* expected;
  };
  // An empty string stands for an unset setting. The last row shows that the runtime directory
  // comes before the user id: uid 0 with /run/user/0 gives /run/user/0/rumour, not /run/rumour.
  const Case cases[] = {
      {"/srv/run", "/run/user/1000", 1000, "/srv/run"},
      {"", "/run/user/1000", 1000, "/run/user/1000/rumour"},
      {"", "", 0, "/run/rumour"},
      {"", "", 1000, "/tmp/rumour-1000"},
      {"", "/run/user/0", 0, "/run/user/0/rumour"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseRunDirectory(c.run, c.xdg, c.uid), c.expected) << c.run << "|" << c.xdg;
  }
}

// The environment settings of the run directory, put back afterwards.
class RunDirectorySettings {
 public:
  RunDirectorySettings(const char* run, const char* xdg) {
    // The order matters: the destructor takes saved_[0] for kRunVariable and saved_[1] for
    // XDG_RUNTIME_DIR. The text is copied, as a later setenv may invalidate what getenv returned.
    for (const char* name : {kRunVariable, "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    Set(kRunVariable, run);
    Set("XDG_RUNTIME_DIR", xdg);
  }
  ~RunDirectorySettings() {
    Set(kRunVariable, saved_[0] ? saved_[0]->c_str() : nullptr);
    Set("XDG_RUNTIME_DIR", saved_[1] ? saved_[1]->c_str() : nullptr);
  }

 private:
  // A null value removes the setting, so one that was unset before the test ends up unset again,
  // not empty.
  static void Set(const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::optional<std::string>> saved_;
};

class RunDirectoryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/run-directory-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
  }
  void TearDown() override {
    // rm removes a symbolic link itself and does not follow it, so a test may leave a link back to
    // base_.
    std::string command = "rm -rf '" + base_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // A socket bound at the node's path; listening unless `stale`, which
  // closes it again as a killed door leaves it.
  int Bind(const std::string& directory, int node, bool stale) {
    const std::string path = NodeSocketPath(directory, node);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    // Closing a bound socket does not remove its file, which is what makes the node stale.
    // Otherwise the caller owns the descriptor, and the node counts as running only while it stays
    // open.
    if (stale) {
      close(fd);
      return -1;
    }
    return fd;
  }

  std::string base_;
};

TEST_F(RunDirectoryFiles, MadeOwnerOnly) {
  const std::string path = base_ + "/run";
  RunDirectory made = CheckRunDirectory(path, true);
  EXPECT_TRUE(made.usable()) << made.error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(CheckRunDirectory(path, true).usable());  // there already
}

TEST_F(RunDirectoryFiles, RefusedWithTheReason) {
  ASSERT_EQ(mkdir((base_ + "/open").c_str(), 0700), 0);
  // The umask can clear bits from mkdir's mode, so chmod sets the wide ones.
  ASSERT_EQ(chmod((base_ + "/open").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((base_ + "/group").c_str(), 0700), 0);
  ASSERT_EQ(chmod((base_ + "/group").c_str(), 0770), 0);
  // The target is a directory of the user's own, so only being a link can get it refused.
  ASSERT_EQ(symlink(base_.c_str(), (base_ + "/link").c_str()), 0);
  ASSERT_EQ(close(creat((base_ + "/file").c_str(), 0600)), 0);
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case cases[] = {
      {"/open", "writable by group or others"},
      {"/group", "writable by group or others"},
      {"/link", "not a directory"},
      {"/file", "not a directory"},
      {"/missing", "No such file or directory"},
      {"/missing/deeper", "No such file or directory"},
  };
  for (const Case& c : cases) {
    const std::string path = base_ + c.name;
    // Only /missing is checked without create, since it would otherwise be made and pass.
    // /missing/deeper is tried with create and still fails, because its parent is absent.
    RunDirectory checked = CheckRunDirectory(path, std::strcmp(c.name, "/missing") != 0);
    EXPECT_FALSE(checked.usable()) << c.name;
    EXPECT_EQ(checked.error, "run directory " + path + ": " + c.reason);
  }
}

TEST_F(RunDirectoryFiles, AnotherUsersDirectoryOnlyForRootsConsole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  const std::string path = base_ + "/theirs";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(CheckRunDirectory(path, false).error,
            "run directory " + path + ": owned by user 65534, not by 0");
  EXPECT_TRUE(CheckRunDirectory(path, false, true).usable());
  // Mode 0730 lets the group write: root's exception waives the owner check alone.
  ASSERT_EQ(chmod(path.c_str(), 0730), 0);
  EXPECT_FALSE(CheckRunDirectory(path, false, true).usable());
}

TEST_F(RunDirectoryFiles, OnlyTheUsersOwnRuntimeDirectoryCounts) {
  const std::string own = base_ + "/own";
  const std::string others = base_ + "/others";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(others.c_str(), 0700), 0);
  const std::string fallback =
      geteuid() == 0 ? "/run/rumour" : "/tmp/rumour-" + std::to_string(geteuid());
  {
    // RUMOUR_RUN is unset here, as a value from the surrounding environment would win over the
    // runtime directory.
    RunDirectorySettings settings(nullptr, own.c_str());
    EXPECT_EQ(RunDirectoryPath(), own + "/rumour");
  }
  {
    RunDirectorySettings settings(nullptr, (base_ + "/missing").c_str());
    EXPECT_EQ(RunDirectoryPath(), fallback);
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  // As `runuser -u bbs` leaves it for a sysop logged in as root: another
  // user's runtime directory.
  ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  RunDirectorySettings settings(nullptr, others.c_str());
  EXPECT_EQ(RunDirectoryPath(), fallback);
}

TEST_F(RunDirectoryFiles, RunningNodesSkipStaleSocketsAndOtherFiles) {
  int node3 = Bind(base_, 3, false);
  int node12 = Bind(base_, 12, false);
  Bind(base_, 5, true);
  ASSERT_EQ(close(creat((base_ + "/node7").c_str(), 0600)), 0);  // not a socket
  // Node 4's socket would be named node04 by nobody: NodeSocketPath writes the number without a
  // leading zero.
  ASSERT_EQ(close(creat((base_ + "/node04").c_str(), 0600)), 0);
  // The order is numeric; sorted as text, node12 would come before node3.
  EXPECT_EQ(RunningNodes(base_), (std::vector<int>{3, 12}));
  EXPECT_EQ(ProbeNodeSocket(base_, 3), NodeSocketState::kRunning);
  EXPECT_EQ(ProbeNodeSocket(base_, 5), NodeSocketState::kStale);
  EXPECT_EQ(ProbeNodeSocket(base_, 7), NodeSocketState::kAbsent);
  EXPECT_EQ(ProbeNodeSocket(base_, 9), NodeSocketState::kAbsent);
  EXPECT_EQ(LowestFreeNode(base_, 255), 1);
  int node1 = Bind(base_, 1, false);
  int node2 = Bind(base_, 2, false);
  // Nodes 1, 2, 3 and 12 now run, so 4 is the lowest free one; with a limit of 3 none is left.
  EXPECT_EQ(LowestFreeNode(base_, 255), 4);
  EXPECT_EQ(LowestFreeNode(base_, 3), 0);
  EXPECT_TRUE(RunningNodes(base_ + "/missing").empty());
  for (int fd : {node1, node2, node3, node12}) close(fd);
}

}  // namespace
}  // namespace pc
