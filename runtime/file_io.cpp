#include "runtime/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "runtime/dos_error.h"

namespace rt {

namespace {

int WriteError(int error_number) {
  return DosErrorFromErrno(error_number, IoDirection::kWrite);
}

// The directory part of `path`, for the directory's own flush.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int SyncDirectory(const std::string& path) {
  int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return WriteError(errno);
  int result = fsync(fd) == 0 ? 0 : WriteError(errno);
  close(fd);
  return result;
}

// Writes over the file itself: for a directory where no second file can be
// made. Only a regular file that is no link is written; the content goes out
// before the file is cut to size, so it is never left empty.
int ReplaceInPlace(const std::string& path, const void* data, std::size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, IoDirection::kWrite, path);
  struct stat info;
  int result = 0;
  if (fstat(fd, &info) != 0) {
    result = WriteError(errno);
  } else if (!S_ISREG(info.st_mode)) {
    result = kAccessDenied;
  }
  if (result == 0) result = WriteAll(fd, data, size);
  if (result == 0 && ftruncate(fd, off_t(size)) != 0) result = WriteError(errno);
  if (result == 0 && fsync(fd) != 0) result = WriteError(errno);
  if (close(fd) != 0 && result == 0) result = WriteError(errno);
  return result;
}

}  // namespace

int WriteAll(int fd, const void* data, std::size_t size) {
  const auto* next = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t written = write(fd, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return WriteError(errno);
    if (written == 0) return kDiskWriteError;
    next += written;
    size -= std::size_t(written);
  }
  return 0;
}

int ReplaceFile(const std::string& path, const void* data, std::size_t size) {
  // The new file copies the old one's permissions; a file made anew gets
  // what the umask leaves of 0666, as open() would have given it.
  struct stat old_info;
  const bool had_old = lstat(path.c_str(), &old_info) == 0 && S_ISREG(old_info.st_mode);
  mode_t mode = 0666;
  if (had_old) {
    mode = old_info.st_mode & 0777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }

  std::string temporary = path + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return ReplaceInPlace(path, data, size);

  int result = WriteAll(fd, data, size);
  // Keeping the owner matters when root writes a file the board must still
  // be able to change; where that is not allowed the file is ours.
  if (result == 0 && had_old) {
    (void)!fchown(fd, old_info.st_uid, old_info.st_gid);
  }
  if (result == 0 && fchmod(fd, mode) != 0) result = WriteError(errno);
  if (result == 0 && fsync(fd) != 0) result = WriteError(errno);
  if (close(fd) != 0 && result == 0) result = WriteError(errno);
  if (result == 0 && rename(temporary.c_str(), path.c_str()) != 0) result = WriteError(errno);
  if (result != 0) {
    unlink(temporary.c_str());
    return result;
  }
  return SyncDirectory(path);
}

}  // namespace rt
