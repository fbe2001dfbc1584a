/*
 * Finds the mount a store sits on and logs one warning when a mount option puts its lines at risk.
 * WarnOfLosingMount picks a path that exists, LookAtMount asks the OS about it through the
 * replaceable mount_facts, and LosingMountWarning turns the answer into text or nothing. A look
 * that fails gives no warning, so the caller goes on as before.
 */
#include "runtime/store_mount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "runtime/error_log.h"

namespace rt {

namespace {

class OsMountFacts final : public MountFacts {
 public:
  bool Look(const std::string& path, uint64_t& magic, uint64_t& device) override {
    struct statfs fs;
    struct stat info;
    if (statfs(path.c_str(), &fs) != 0 || stat(path.c_str(), &info) != 0) return false;
    magic = uint64_t(fs.f_type);
    device = uint64_t(info.st_dev);
    return true;
  }
  bool ReadMountInfo(std::string& text) override {
    const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char block[16384];
    text.clear();
    bool ok = true;
    for (;;) {
      // A read may return only part of the text, so blocks are gathered until one comes back
      // empty. An interrupted read is tried again; another error makes the result false, whatever
      // was gathered.
      const ssize_t got = read(fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) ok = false;
      if (got <= 0) break;
      text.append(block, std::size_t(got));
    }
    close(fd);
    return ok;
  }
};

OsMountFacts os_mount_facts;
MountFacts* mount_facts = &os_mount_facts;
bool warned = false;

// The absolute form of `path`, links resolved where they lead, for matching
// it against mount points; `path` itself when that fails.
std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result(real);
  std::free(real);
  return result;
}

}  // namespace

MountFacts* SetMountFacts(MountFacts* facts) {
  MountFacts* previous = mount_facts;
  mount_facts = facts != nullptr ? facts : &os_mount_facts;
  // The next WarnOfLosingMount looks again, so one test's warning does not silence the next one's.
  warned = false;
  return previous;
}

StoreMount LookAtMount(const std::string& path) {
  StoreMount mount;
  uint64_t magic = 0;
  uint64_t device = 0;
  if (!mount_facts->Look(path, magic, device)) {
    mount.os_error = errno;
    return mount;
  }
  // The kind is kept even if the mount's entry is not found below; losing_option then stays empty
  // and nothing is warned of.
  mount.kind = NetworkFileSystemOfMagic(magic);
  if (mount.kind == NetworkFileSystem::kNone) return mount;
  std::string mountinfo;
  if (!mount_facts->ReadMountInfo(mountinfo)) return mount;
  const std::optional<MountEntry> entry =
      FindMount(mountinfo, major(dev_t(device)), minor(dev_t(device)), RealPath(path));
  if (!entry) return mount;
  mount.mount_point = entry->mount_point;
  mount.fs_type = entry->fs_type;
  mount.losing_option = LosingMountOption(mount.kind, *entry);
  return mount;
}

std::string LosingMountWarning(const std::string& path, const StoreMount& mount) {
  if (mount.losing_option.empty()) return {};
  return path + " is on the " + std::string(NetworkFileSystemName(mount.kind)) + " mount " +
         mount.mount_point + " mounted " + mount.losing_option + ": " + kLosingMountRisk;
}

void WarnOfLosingMount(const std::string& path) {
  if (warned) return;
  // Set before the look, so a look that fails is not repeated on later calls.
  warned = true;
  // The store may not be there yet: its directory is on the same mount.
  std::string looked_at = path;
  if (access(path.c_str(), F_OK) != 0) {
    const std::size_t slash = path.rfind('/');
    // "S" gives ".", "/S" gives "/" and "/a/S" gives "/a".
    looked_at = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  }
  const std::string warning = LosingMountWarning(path, LookAtMount(looked_at));
  if (!warning.empty()) LogError(warning);
}

}  // namespace rt
