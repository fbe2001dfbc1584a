/*
 * Feeds literal mountinfo lines through the parser and checks the entry, the option picked from it
 * and the search by device, then checks the log warning built on them. The StoreMount tests put a
 * FakeMount in place of the process-wide MountFacts, so WarnOfLosingMount sees a chosen magic
 * number, device 0:45 and mount text, while a RecordingLog holds what it wrote. Each fake puts the
 * earlier facts back when its scope ends, so fakes must be destroyed in the reverse order of their
 * creation.
 */
#include "runtime/mount_info.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/store_mount.h"
#include "runtime/testing.h"

namespace rt {
namespace {

// Lines as Linux 6.1 writes them for the mounts a board may use.
TEST(MountInfo, NamesTheOptionsThatLoseLines) {
  struct Case {
    const char* line;
    NetworkFileSystem kind;
    const char* mount_point;
    const char* losing;  // "" for a safe mount
  } cases[] = {
      {"36 25 0:45 / /srv/board rw,relatime shared:1 - nfs4 server:/board "
       "rw,vers=4.2,rsize=1048576,wsize=1048576,namlen=255,hard,proto=tcp,timeo=600,retrans=2,"
       "sec=sys,clientaddr=10.0.0.2,local_lock=none,addr=10.0.0.1",
       NetworkFileSystem::kNfs, "/srv/board", ""},
      {"37 25 0:46 / /srv/board rw,relatime - nfs server:/board "
       "rw,vers=3,rsize=1048576,wsize=1048576,namlen=255,hard,proto=tcp,timeo=600,retrans=2,"
       "sec=sys,mountaddr=10.0.0.1,mountvers=3,mountport=20048,mountproto=udp,local_lock=none,"
       "addr=10.0.0.1",
       NetworkFileSystem::kNfs, "/srv/board", ""},
      {"37 25 0:46 / /srv/board rw,relatime - nfs server:/board "
       "rw,vers=3,rsize=1048576,wsize=1048576,namlen=255,hard,nolock,proto=tcp,timeo=600,"
       "retrans=2,sec=sys,mountaddr=10.0.0.1,mountvers=3,mountproto=tcp,local_lock=all,"
       "addr=10.0.0.1",
       NetworkFileSystem::kNfs, "/srv/board", "nolock"},
      {"37 25 0:46 / /srv/board rw,relatime - nfs server:/board "
       "rw,vers=3,hard,proto=tcp,sec=sys,mountvers=3,local_lock=flock,addr=10.0.0.1",
       NetworkFileSystem::kNfs, "/srv/board", "local_lock=flock"},
      // flock() still goes to the server when only POSIX locks stay here.
      {"37 25 0:46 / /srv/board rw,relatime - nfs server:/board "
       "rw,vers=3,hard,proto=tcp,sec=sys,local_lock=posix,addr=10.0.0.1",
       NetworkFileSystem::kNfs, "/srv/board", ""},
      {"36 25 0:45 / /srv/board rw,relatime - nfs4 server:/board "
       "rw,vers=4.2,soft,proto=tcp,timeo=50,retrans=1,sec=sys,local_lock=none,addr=10.0.0.1",
       NetworkFileSystem::kNfs, "/srv/board", "soft"},
      {"36 25 0:45 / /srv/board rw,relatime - nfs4 server:/board "
       "rw,vers=4.2,softerr,proto=tcp,timeo=50,retrans=1,sec=sys,addr=10.0.0.1",
       NetworkFileSystem::kNfs, "/srv/board", "softerr"},
      {"40 25 0:50 / /mnt/bbs\\040files rw,relatime - cifs //nas/bbs "
       "rw,vers=3.1.1,cache=strict,username=bbs,uid=1000,forceuid,gid=1000,forcegid,"
       "addr=10.0.0.5,file_mode=0755,dir_mode=0755,hard,nounix,serverino,mapposix,rsize=4194304,"
       "wsize=4194304,bsize=1048576,echo_interval=60,actimeo=1,closetimeo=1",
       NetworkFileSystem::kSmb, "/mnt/bbs files", ""},
      {"40 25 0:50 / /mnt/bbs rw,relatime - cifs //nas/bbs "
       "rw,vers=3.1.1,cache=strict,username=bbs,uid=0,noforceuid,gid=0,noforcegid,addr=10.0.0.5,"
       "file_mode=0755,dir_mode=0755,soft,nounix,serverino,mapposix,rsize=4194304,wsize=4194304",
       NetworkFileSystem::kSmb, "/mnt/bbs", "soft"},
      {"40 25 0:50 / /mnt/bbs rw,relatime - cifs //nas/bbs "
       "rw,vers=3.1.1,cache=strict,username=bbs,hard,nobrl,nounix,serverino,mapposix",
       NetworkFileSystem::kSmb, "/mnt/bbs", "nobrl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<MountEntry> entry = ParseMountInfoLine(c.line);
    ASSERT_TRUE(entry.has_value());
    // The row with \040 shows why escapes matter: octal 40 is 32, a space, so the entry must read
    // "/mnt/bbs files" to match a path as programs write it.
    EXPECT_EQ(entry->mount_point, c.mount_point);
    // One row carries both nolock and local_lock=all; a single option is expected back, nolock,
    // which comes first in its options.
    EXPECT_EQ(LosingMountOption(c.kind, *entry), c.losing);
  }
}

TEST(MountInfo, ReadsTheFieldsAndRefusesWhatIsNotAMountLine) {
  // Two optional fields, master:3 and shared:7, stand before the lone dash here, where other lines
  // have one or none, so the fields after it cannot be found by a fixed position. The closing
  // newline must not end up in the super options.
  const std::optional<MountEntry> entry = ParseMountInfoLine(
      "36 25 0:45 /sub /srv/a\\134b rw,noatime master:3 shared:7 - nfs4 s:/x rw,hard\n");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->major, 0u);
  EXPECT_EQ(entry->minor, 45u);
  EXPECT_EQ(entry->mount_point, "/srv/a\\b");
  EXPECT_EQ(entry->fs_type, "nfs4");
  EXPECT_EQ(entry->mount_options, "rw,noatime");
  EXPECT_EQ(entry->super_options, "rw,hard");
  // In turn: nothing at all, no super options after the source, no separating dash, a major number
  // that is not digits, and a device without its colon.
  for (const char* bad :
       {"", "36 25 0:45 / /srv rw - nfs4", "36 25 0:45 / /srv rw a b c d",
        "36 25 x:45 / /srv rw - nfs4 s:/x rw", "36 25 045 / /srv rw - nfs4 s rw"}) {
    EXPECT_FALSE(ParseMountInfoLine(bad).has_value()) << bad;
  }
}

TEST(MountInfo, FindsTheStoresMountByDeviceAndPath) {
  // Two mounts share device 0:45, so the device alone cannot settle which one holds a file.
  const std::string mountinfo =
      "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
      "36 22 0:45 / /srv/board rw - nfs4 s:/board rw,hard\n"
      "37 22 0:45 /nodes /home/bbs/nodes rw - nfs4 s:/board rw,hard\n"
      "38 22 0:46 / /srv/other rw - nfs s:/other rw,nolock\n";
  // The root mount also leads this path, but its device is 8:1, so it is no candidate.
  EXPECT_EQ(FindMount(mountinfo, 0, 45, "/home/bbs/nodes/VIVAZU.DAT")->mount_point,
            "/home/bbs/nodes");
  EXPECT_EQ(FindMount(mountinfo, 0, 45, "/srv/board/VIVAZU.DAT")->mount_point, "/srv/board");
  // No mount of 0:46 leads this path, so the first one with that device is given.
  EXPECT_EQ(FindMount(mountinfo, 0, 46, "/elsewhere/VIVAZU.DAT")->mount_point, "/srv/other");
  EXPECT_FALSE(FindMount(mountinfo, 0, 47, "/srv/board/VIVAZU.DAT").has_value());
}

TEST(MountInfo, KnowsTheNetworkFileSystemsByMagic) {
  EXPECT_EQ(NetworkFileSystemOfMagic(0x6969), NetworkFileSystem::kNfs);
  EXPECT_EQ(NetworkFileSystemOfMagic(0xFF534D42), NetworkFileSystem::kSmb);
  EXPECT_EQ(NetworkFileSystemOfMagic(0xFE534D42), NetworkFileSystem::kSmb);
  EXPECT_EQ(NetworkFileSystemOfMagic(0xEF53), NetworkFileSystem::kNone);      // ext4
  EXPECT_EQ(NetworkFileSystemOfMagic(0x01021994), NetworkFileSystem::kNone);  // tmpfs
}

// A mount the test describes.
class FakeMount final : public MountFacts {
 public:
  // Members are set in the order they are declared, previous_ last, so the fake is installed only
  // once its magic number and text are in place.
  FakeMount(uint64_t magic, std::string mountinfo)
      : magic_(magic), mountinfo_(std::move(mountinfo)), previous_(SetMountFacts(this)) {}
  ~FakeMount() override { SetMountFacts(previous_); }
  bool Look(const std::string&, uint64_t& magic, uint64_t& device) override {
    magic = magic_;
    // The major number sits above the low eight bits and the minor in them; together they must
    // give the 0:45 of the mount lines below, or the search finds no mount.
    device = (uint64_t(0) << 8) | 45;  // 0:45
    return true;
  }
  bool ReadMountInfo(std::string& text) override {
    text = mountinfo_;
    return true;
  }

 private:
  uint64_t magic_;
  std::string mountinfo_;
  // Not owned; handed back on destruction.
  MountFacts* previous_;
};

TEST(StoreMount, ALosingMountIsNamedInTheLogOnceARun) {
  rt::testing::RecordingLog log;
  FakeMount mount(0x6969, "36 22 0:45 / /srv/board rw - nfs s:/board rw,vers=3,hard,nolock\n");
  WarnOfLosingMount("/srv/board/VIVAZU.DAT");
  WarnOfLosingMount("/srv/board/VIVAZU.DAT");
  // Two calls for the same path, one line: the repeat must stay silent.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(
      log.Has("/srv/board/VIVAZU.DAT is on the NFS mount /srv/board mounted nolock: "
              "rumours written from other machines can be lost or torn"));
}

TEST(StoreMount, ASafeOrLocalMountIsNotNamed) {
  rt::testing::RecordingLog log;
  {
    // Has its own scope, so that this fake is uninstalled before the next one is made.
    FakeMount mount(0x6969, "36 22 0:45 / /srv/board rw - nfs4 s:/board rw,vers=4.2,hard\n");
    WarnOfLosingMount("/srv/board/VIVAZU.DAT");
  }
  {
    // On a local disk the options are not looked at.
    FakeMount mount(0xEF53, "36 22 0:45 / /srv/board rw - ext4 /dev/x rw,soft\n");
    WarnOfLosingMount("/srv/board/VIVAZU.DAT");
  }
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace rt
