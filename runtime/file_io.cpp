#include "runtime/file_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "runtime/dos_error.h"
#include "runtime/dos_path.h"

namespace rt {

namespace {

FileRefusalReporter refusal_reporter = nullptr;

int OsFileStatus(int fd, struct stat* info) {
  return fstat(fd, info);
}
FileStatusCall file_status = &OsFileStatus;

void LogError(std::string_view message) {
  if (refusal_reporter != nullptr) refusal_reporter(message);
}

int WriteError(int error_number) {
  return DosErrorFromErrno(error_number, IoDirection::kWrite);
}

// The directory part of `path`, for the directory's own flush or refresh.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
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

// Links within /proc (/proc/self/fd/1, where /dev/stdout leads) are the
// kernel's own: nobody can plant one, and their text is no path to follow.
bool IsKernelLink(const std::string& path) {
  return path.rfind("/proc/", 0) == 0;
}

constexpr int kMaxLinksFollowed = 8;

// The text of the link open as `link`, for the log; empty when unreadable.
std::string LinkText(int link) {
  char target[4096];
  const ssize_t length = readlinkat(link, "", target, sizeof target);
  return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

void LogRefusedLink(int link, const std::string& path, uid_t owner) {
  std::string owner_name = "uid " + std::to_string(owner);
  if (const passwd* entry = getpwuid(owner)) owner_name += " (" + std::string(entry->pw_name) + ")";
  LogError("refused the symbolic link " + FullPath(path) + " -> " + LinkText(link) +
           ": it belongs to " + owner_name + ", neither this program's user nor root");
}

// What a file that is not a regular one is, for the log.
const char* KindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// open() that follows a symbolic link at the last component only when the
// link belongs to this program's user or to root. Each link is read through
// a descriptor of the link itself, so what was checked is what is followed.
// Returns the descriptor or -1 with errno set; a link refused is logged and
// sets `refused`.
int OpenFollowingOnlyTrustedLinks(const std::string& path, int flags, bool* refused = nullptr) {
  std::string current = path;
  int links = 0;
  for (;;) {
    int fd = open(current.c_str(), flags | O_NOFOLLOW, 0666);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != ELOOP) return -1;
    if (IsKernelLink(current)) return open(current.c_str(), flags, 0666);
    // ELOOP: the last component is a link, or the directories loop.
    int link = open(current.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) return -1;
    struct stat info;
    char target[4096];
    ssize_t length = -1;
    int error = ELOOP;
    if (fstatat(link, "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
    } else if (!S_ISLNK(info.st_mode)) {
      error = ELOOP;
    } else if (info.st_uid != geteuid() && info.st_uid != 0) {
      error = EACCES;
      LogRefusedLink(link, current, info.st_uid);
      if (refused != nullptr) *refused = true;
    } else if ((length = readlinkat(link, "", target, sizeof target)) < 0) {
      error = errno;
    } else if (std::size_t(length) == sizeof target) {
      error = ENAMETOOLONG;
      length = -1;
    }
    close(link);
    if (length <= 0 || ++links > kMaxLinksFollowed) {
      errno = length == 0 ? ENOENT : error;
      return -1;
    }
    std::string text(target, std::size_t(length));
    current = text[0] == '/' ? text : DirectoryOf(current) + "/" + text;
  }
}

// Turns a descriptor opened with O_NONBLOCK back into a blocking one.
bool ClearNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// What the output routines share: open without waiting, then take only the
// kinds of file allowed, then empty a regular file when asked.
OpenedFile OpenForWriting(const std::string& path, int flags, bool streams_allowed) {
  const bool truncate = (flags & O_TRUNC) != 0;
  const int open_flags = (flags & ~O_TRUNC) | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = OpenFollowingOnlyTrustedLinks(path, open_flags);
  if (fd < 0) {
    const int error = errno;
    return {-1, DosErrorFromErrno(error, IoDirection::kWrite, path), error};
  }
  struct stat info;
  int error = 0;
  int os_error = 0;
  if (file_status(fd, &info) != 0) {
    os_error = errno;
  } else if (S_ISREG(info.st_mode)) {
    if (truncate && ftruncate(fd, 0) != 0) os_error = errno;
  } else if (!streams_allowed || !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
    error = kAccessDenied;
    LogError("refused to write " + FullPath(path) + ": it is " + KindOfFile(info.st_mode));
  }
  if (error == 0 && os_error == 0 && !ClearNonBlocking(fd)) os_error = errno;
  if (os_error != 0) error = WriteError(os_error);
  if (error != 0) {
    close(fd);
    return {-1, error, os_error};
  }
  return {fd, 0, 0};
}

}  // namespace

void SetFileRefusalReporter(FileRefusalReporter reporter) {
  refusal_reporter = reporter;
}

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
  // what the umask leaves of 0666, as open() would have given it. A link
  // there is replaced by the file, which takes the permissions and owner of
  // the file the link led to when the link is one this program follows.
  struct stat old_info;
  bool had_old = lstat(path.c_str(), &old_info) == 0;
  if (had_old && S_ISLNK(old_info.st_mode)) {
    had_old = (old_info.st_uid == geteuid() || old_info.st_uid == 0) &&
              stat(path.c_str(), &old_info) == 0;
  }
  had_old = had_old && S_ISREG(old_info.st_mode);

  std::string temporary;
  int fd = MakeFileBeside(path, temporary);
  if (fd < 0) return ReplaceInPlace(path, data, size);

  int result = WriteAll(fd, data, size);
  if (result == 0) {
    int error = 0;
    if (had_old) {
      error = TakeModeAndOwner(fd, old_info);
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      if (fchmod(fd, 0666 & ~mask) != 0) error = errno;
    }
    if (error != 0) result = WriteError(error);
  }
  if (result == 0 && fsync(fd) != 0) result = WriteError(errno);
  if (close(fd) != 0 && result == 0) result = WriteError(errno);
  if (result == 0 && rename(temporary.c_str(), path.c_str()) != 0) result = WriteError(errno);
  if (result != 0) {
    unlink(temporary.c_str());
    return result;
  }
  const int error = SyncDirectoryOf(path);
  return error == 0 ? 0 : WriteError(error);
}

int TakeModeAndOwner(int fd, const struct stat& like) {
  // Keeping the owner matters when root writes a file the board must still
  // be able to change; a sysop in the board's group keeps at least the group.
  // A file left in another group than the old one's gives that group no
  // access, so nobody may read it who could not read the old one.
  mode_t mode = like.st_mode & 0777;
  if (fchown(fd, like.st_uid, like.st_gid) != 0) {
    struct stat made;
    if (fchown(fd, uid_t(-1), like.st_gid) != 0 ||
        (fstat(fd, &made) == 0 && made.st_gid != like.st_gid)) {
      mode &= ~mode_t(0070);
    }
  }
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

int MakeFileBeside(const std::string& path, std::string& name) {
  name = path + ".XXXXXX";
  return mkostemp(name.data(), O_CLOEXEC);
}

int SyncDirectoryOf(const std::string& path) {
  int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

int RefreshDirectoryOf(const std::string& path) {
  struct statx info;
  return statx(AT_FDCWD, DirectoryOf(path).c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &info);
}

FileStatusCall SetFileStatusCall(FileStatusCall call) {
  FileStatusCall previous = file_status;
  file_status = call != nullptr ? call : &OsFileStatus;
  return previous;
}

namespace {

// Opens of the name a stale file may cost a reader: each means the file the
// name led to was replaced meanwhile, but a server that calls everything
// stale must not hold a reader for ever.
constexpr int kStaleOpens = 64;

OpenedFile OpenInputFileOnce(const std::string& path, int flags) {
  bool refused = false;
  const int fd =
      OpenFollowingOnlyTrustedLinks(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, &refused);
  if (fd < 0) {
    const int error = errno;
    // A link refused is no file to read: it counts as absent.
    if (refused) return {-1, kFileNotFound, 0};
    // A directory opened for writing as well.
    if (error == EISDIR) {
      LogError("refused to read " + FullPath(path) + ": it is a directory; taken as missing");
      return {-1, kFileNotFound, 0};
    }
    return {-1, DosErrorFromErrno(error, IoDirection::kRead, path), error};
  }
  struct stat info;
  int error = 0;
  int os_error = 0;
  if (file_status(fd, &info) != 0) {
    os_error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    LogError("refused to read " + FullPath(path) + ": it is " + KindOfFile(info.st_mode) +
             "; taken as missing");
    error = kFileNotFound;
  } else if (!ClearNonBlocking(fd)) {
    os_error = errno;
  }
  if (os_error != 0) error = DosErrorFromErrno(os_error, IoDirection::kRead);
  if (error != 0) {
    close(fd);
    return {-1, error, os_error};
  }
  return {fd, 0, 0};
}

}  // namespace

OpenedFile OpenInputFile(const std::string& path, int flags) {
  for (int turn = 0;; ++turn) {
    const OpenedFile file = OpenInputFileOnce(path, flags);
    if (file.os_error != ESTALE || turn >= kStaleOpens) return file;
    // An NFS client opens the file it knew at the name, stale as it is,
    // until it fetches the directory's attributes again past its cache.
    (void)RefreshDirectoryOf(path);
  }
}

std::FILE* OpenInputStream(const std::string& path) {
  const OpenedFile file = OpenInputFile(path, O_RDONLY);
  if (!file.ok()) return nullptr;
  std::FILE* stream = fdopen(file.fd, "rb");
  if (stream == nullptr) close(file.fd);
  return stream;
}

OpenedFile OpenOutputFile(const std::string& path, int flags) {
  return OpenForWriting(path, flags, false);
}

OpenedFile OpenOutputStream(const std::string& path) {
  return OpenForWriting(path, O_WRONLY | O_TRUNC, true);
}

}  // namespace rt
