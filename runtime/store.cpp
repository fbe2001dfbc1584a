#include "runtime/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/file_io.h"
#include "runtime/text_file.h"

namespace rt {

namespace {

// Cuts the file just before the first Ctrl-Z in its last 128 bytes.
int CutTrailingCtrlZ(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return DosErrorFromErrno(errno, IoDirection::kRead);
  off_t size = info.st_size;
  off_t start = std::max<off_t>(0, size - 128);
  char tail[128];
  ssize_t got = pread(fd, tail, std::size_t(size - start), start);
  if (got < 0) return DosErrorFromErrno(errno, IoDirection::kRead);
  for (ssize_t i = 0; i < got; ++i) {
    if (tail[i] == kCtrlZ) {
      if (ftruncate(fd, start + i) != 0) return DosErrorFromErrno(errno, IoDirection::kWrite);
      break;
    }
  }
  return 0;
}

}  // namespace

int AppendStoreLine(std::string_view dos_path, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  for (char c : text) {
    if (c != kCtrlZ) line += c;
  }
  if (line.empty()) return 0;
  line += "\r\n";

  std::string path = ResolveDosPath(dos_path);
  // The store may sit where others can write: a link planted there is not
  // followed, and only a regular file is appended to.
  const OpenedFile file = OpenOutputFile(path, O_RDWR | O_APPEND);
  if (!file.ok()) return file.error;
  const int fd = file.fd;
  int result = 0;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      result = DosErrorFromErrno(errno, IoDirection::kWrite);
      break;
    }
  }
  if (result == 0) result = CutTrailingCtrlZ(fd);
  if (result == 0) {
    // One write() on the O_APPEND descriptor carries the whole line; should the
    // disk fill up on the way, the torn line is taken back out.
    struct stat before;
    if (fstat(fd, &before) != 0) {
      result = DosErrorFromErrno(errno, IoDirection::kRead);
    } else if ((result = WriteAll(fd, line)) != 0) {
      // A take-back that fails as well leaves the write's error to tell.
      [[maybe_unused]] const int taken_back = ftruncate(fd, before.st_size);
    }
  }
  if (close(fd) != 0 && result == 0) result = DosErrorFromErrno(errno, IoDirection::kWrite);
  return result;
}

}  // namespace rt
