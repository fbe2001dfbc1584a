#include "door/board_call.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "door/door.h"
#include "runtime/dos_path.h"
#include "runtime/file_io.h"

namespace door {

namespace {

constexpr std::size_t kMostBytesRead = 64 * 1024;

// True when the file is there to read, as the door's reads take files.
bool IsInputFile(const std::string& dos_path) {
  const rt::OpenedFile file = rt::OpenInputFile(rt::ResolveDosPath(dos_path), O_RDONLY);
  if (file.ok()) close(file.fd);
  return file.ok();
}

// The file's first bytes, or nothing when it is absent or cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& dos_path) {
  const rt::OpenedFile file = rt::OpenInputFile(rt::ResolveDosPath(dos_path), O_RDONLY);
  if (!file.ok()) return std::nullopt;
  std::string bytes(kMostBytesRead, '\0');
  std::size_t got = 0;
  bool failed = false;
  while (got < bytes.size()) {
    const ssize_t n = read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  close(file.fd);
  if (failed) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::optional<FoundBoardCall> FindBoardCall(const std::string& drop_path, bool* has_exit_info) {
  const bool exit_info = IsInputFile(drop_path + "EXITINFO.BBS");
  if (has_exit_info != nullptr) *has_exit_info = exit_info;
  if (exit_info) return std::nullopt;
  if (const auto bytes = ReadSmallFile(drop_path + "DOOR32.SYS")) {
    return FoundBoardCall{DropFileKind::kDoor32Sys, ReadDoor32Sys(*bytes)};
  }
  if (const auto bytes = ReadSmallFile(drop_path + "DOOR.SYS")) {
    return FoundBoardCall{DropFileKind::kDoorSys, ReadDoorSys(*bytes)};
  }
  return std::nullopt;
}

}  // namespace door
