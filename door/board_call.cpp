#include "door/board_call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <initializer_list>

#include "door/door.h"
#include "runtime/dos_path.h"
#include "runtime/file_io.h"

namespace door {

namespace {

constexpr std::size_t kMostBytesRead = 64 * 1024;

// One drop file as found: whether it is there to read, when it was last
// written, and its first bytes (for the files read here).
struct DropFile {
  std::string dos_path;
  bool named = false;  // the directory has an entry of the name
  bool there = false;
  timespec written{};
  std::optional<std::string> bytes;
};

std::optional<std::string> ReadSmall(int fd) {
  std::string bytes(kMostBytesRead, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += std::size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

// The file as the door's reads take files; one that cannot be read counts
// as absent.
DropFile Look(const std::string& dos_path, bool read_bytes) {
  DropFile file;
  file.dos_path = dos_path;
  const std::string path = rt::ResolveDosPath(dos_path);
  struct stat entry {};
  file.named = lstat(path.c_str(), &entry) == 0;
  const rt::OpenedFile opened = rt::OpenInputFile(path, O_RDONLY);
  if (!opened.ok()) return file;
  struct stat st {};
  if (fstat(opened.fd, &st) == 0) {
    file.written = st.st_mtim;
    file.there = true;
    if (read_bytes) {
      file.bytes = ReadSmall(opened.fd);
      file.there = file.bytes.has_value();
    }
  }
  close(opened.fd);
  return file;
}

// Whole seconds from `earlier` to `later`, rounded down.
int64_t SecondsBetween(const timespec& earlier, const timespec& later) {
  int64_t seconds = int64_t(later.tv_sec) - int64_t(earlier.tv_sec);
  if (later.tv_nsec < earlier.tv_nsec) --seconds;
  return seconds;
}

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

std::optional<FoundBoardCall> FindBoardCall(const std::string& drop_path, int node,
                                            DropFilesSeen* seen) {
  DropFilesSeen ignored;
  if (seen == nullptr) seen = &ignored;
  *seen = {};
  enum { kExitInfo, kDoor32, kDoorSys, kDorinfo, kFiles };
  std::array<DropFile, kFiles> files = {
      Look(drop_path + "EXITINFO.BBS", false),
      Look(drop_path + "DOOR32.SYS", true),
      Look(drop_path + "DOOR.SYS", true),
      Look(drop_path + DorinfoName(node), true),
  };
  // Each file is judged against the newest of those a board writes with
  // it or instead of it. The DORINFO file is not judged against
  // EXITINFO.BBS, which the door itself writes back after each call.
  auto newest_of = [&files](std::initializer_list<int> which) {
    const DropFile* newest = nullptr;
    for (int i : which) {
      const DropFile& file = files[std::size_t(i)];
      if (file.there && (newest == nullptr || Later(file.written, newest->written))) {
        newest = &file;
      }
    }
    return newest;
  };
  const DropFile* newest = newest_of({kExitInfo, kDoor32, kDoorSys, kDorinfo});
  const DropFile* newest_instead_of_dorinfo = newest_of({kDoor32, kDoorSys});
  for (std::size_t i = 0; i < files.size(); ++i) {
    DropFile& file = files[i];
    const DropFile* against = i == kDorinfo ? newest_instead_of_dorinfo : newest;
    if (!file.there || against == nullptr || &file == against) continue;
    const int64_t older = SecondsBetween(file.written, against->written);
    if (older <= kLeftOverSeconds) continue;
    file.there = false;
    file.named = false;
    if (i == kExitInfo) seen->exit_info_left_over = true;
    if (i == kDorinfo) seen->dorinfo_left_over = true;
    seen->left_overs.push_back(rt::FullPath(file.dos_path) + " is " + std::to_string(older) +
                               " s older than " + rt::FullPath(against->dos_path));
  }

  seen->exit_info = files[kExitInfo].there;
  if (seen->exit_info) return std::nullopt;
  if (files[kDoor32].there) {
    return FoundBoardCall{DropFileKind::kDoor32Sys, ReadDoor32Sys(*files[kDoor32].bytes)};
  }
  if (files[kDoorSys].there) {
    return FoundBoardCall{DropFileKind::kDoorSys, ReadDoorSys(*files[kDoorSys].bytes)};
  }
  // An EXITINFO.BBS the door refuses (a planted link) still makes the
  // DORINFO file the classic pair's: the door ends as it does without one.
  if (files[kDorinfo].there && !files[kExitInfo].named) {
    FoundBoardCall found{DropFileKind::kDorinfo, ReadDorinfoDef(*files[kDorinfo].bytes)};
    found.call.node = uint16_t(node);
    return found;
  }
  return std::nullopt;
}

}  // namespace door
