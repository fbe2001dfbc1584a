#pragma once
// DOS error numbers, mapped from errno in this one place.

#include <string>

namespace rt {

enum DosError : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInsufficientMemory = 8,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  kWriteProtected = 150,
  kDriveNotReady = 152,
};

enum class IoDirection { kRead, kWrite };

// The DOS error number for an errno value. `path`, when given, is the Linux
// path the failing call named: ENOENT on it becomes 3 (path not found) when
// its directory is missing and 2 (file not found) otherwise.
int DosErrorFromErrno(int error_number, IoDirection direction, const std::string& path = {});

}  // namespace rt
