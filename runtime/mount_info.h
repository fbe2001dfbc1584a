#pragma once
// The mounts of /proc/self/mountinfo and whether the store's mount can lose
// or tear lines that several machines append: a network file system whose
// locks stay on this machine, or one that gives up on a server that does not
// answer. Pure: no OS calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

// One line of /proc/self/mountinfo (proc(5)).
struct MountEntry {
  uint32_t major = 0;  // of the device the mount's files have (st_dev)
  uint32_t minor = 0;
  std::string mount_point;    // with the kernel's \ooo escapes undone
  std::string fs_type;        // "nfs4", "cifs", the subtype after a '.'
  std::string mount_options;  // per mount: "rw,relatime"
  std::string super_options;  // per file system, as written: "rw,vers=4.2,hard,..."
};
// Nothing for a line that is not one (too few fields, no " - " separator).
std::optional<MountEntry> ParseMountInfoLine(std::string_view line);

// The kinds of file system whose locks and writes several machines share.
enum class NetworkFileSystem { kNone, kNfs, kSmb };
// By the magic number statfs() gives.
NetworkFileSystem NetworkFileSystemOfMagic(uint64_t magic);
// The name a sysop knows it by ("NFS", "SMB/CIFS"); empty for kNone.
std::string_view NetworkFileSystemName(NetworkFileSystem kind);

// The mount of the file whose device is `major`:`minor` at the absolute path
// `path`, among the lines of `mountinfo`: of the mounts of that device, the
// one whose mount point is the longest leading part of `path` (the first
// when none is). Nothing when no line has the device.
std::optional<MountEntry> FindMount(std::string_view mountinfo, uint32_t major, uint32_t minor,
                                    std::string_view path);

// The option of a mount of `kind` that can lose or tear lines appended from
// several machines ("nolock", "local_lock=flock", "soft"...), as it stands
// in the options; empty when the mount is safe for them.
std::string LosingMountOption(NetworkFileSystem kind, const MountEntry& mount);

// What a losing option risks, for the log and `vivazu --check`.
inline constexpr char kLosingMountRisk[] =
    "rumours written from other machines can be lost or torn";

}  // namespace rt
