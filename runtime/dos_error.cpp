#include "runtime/dos_error.h"

#include <cerrno>

#include "runtime/dos_path.h"

namespace rt {

// Maps errno through one switch. Two cases need more than the number: ENOENT looks for the parent
// directory when a path is given, and an unlisted value follows the direction.
int DosErrorFromErrno(int error_number, IoDirection direction, const std::string& path) {
  switch (error_number) {
    case 0:
      return kNoError;
    case ENOENT:
      return !path.empty() && !ParentDirectoryExists(path) ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kInsufficientMemory;
    case EROFS:
      return kWriteProtected;
    // A FIFO that nobody reads, or a device that is not there.
    case ENXIO:
      return kDriveNotReady;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    default:
      // EIO, for example, becomes 100 on a read and 101 on a write.
      return direction == IoDirection::kRead ? kDiskReadError : kDiskWriteError;
  }
}

}  // namespace rt
