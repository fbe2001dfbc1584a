#pragma once
// Which mount the store sits on, and a warning in the error log when it is a
// network mount that can lose or tear lines appended from several machines
// (runtime/mount_info.h tells which).

#include <cstdint>
#include <string>

#include "runtime/mount_info.h"

namespace rt {

// The OS calls behind it, so a test can hand in any mount.
class MountFacts {
 public:
  virtual ~MountFacts() = default;
  // The file system's magic number (statfs) and the device (stat) of the
  // file at `path`; false with errno set when it cannot be looked at.
  virtual bool Look(const std::string& path, uint64_t& magic, uint64_t& device) = 0;
  // The text of /proc/self/mountinfo; false when it cannot be read.
  virtual bool ReadMountInfo(std::string& text) = 0;
};
// Replaces the calls (tests); nullptr goes back to the OS's. Returns the
// calls it replaces.
MountFacts* SetMountFacts(MountFacts* facts);

// What is known of the mount a file sits on.
struct StoreMount {
  NetworkFileSystem kind = NetworkFileSystem::kNone;
  std::string mount_point;    // of a network mount, when mountinfo has it
  std::string fs_type;        // of a network mount, when mountinfo has it
  std::string losing_option;  // empty when the mount is safe
  int os_error = 0;           // when the file could not be looked at
};
// Looks at the mount of the file at `path` (a file of the store's
// directory when the store is missing: the caller's choice).
StoreMount LookAtMount(const std::string& path);

// The warning line for a mount that loses lines ("" when it does not).
std::string LosingMountWarning(const std::string& path, const StoreMount& mount);

// Writes LosingMountWarning to the error log, once a run: the first store a
// run looks at is the one all its writes go to.
void WarnOfLosingMount(const std::string& path);

}  // namespace rt
