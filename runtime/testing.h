#pragma once
// Helpers for the unit tests: a temporary directory, whole-file access,
// reading what a descriptor holds, a recording error log and store file
// calls that fail.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos_error.h"
#include "runtime/error_log.h"
#include "runtime/file_io.h"
#include "runtime/store.h"

namespace rt::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rumour-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything that can be read from the descriptor (a socket, a pty's
// master) now, without waiting for more; empty when nothing is there.
inline std::string ReadAvailable(int fd) {
  std::string got;
  char chunk[8192];
  pollfd in = {fd, POLLIN, 0};
  while (poll(&in, 1, 0) > 0 && (in.revents & POLLIN)) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, std::size_t(n));
  }
  return got;
}

// Takes the process's error log for as long as it lives and keeps every
// line (without the program's name), node and caller included.
class RecordingLog final : public ErrorLogSink {
 public:
  RecordingLog() : previous_(SetErrorLogSink(this)) {}
  ~RecordingLog() override { SetErrorLogSink(previous_); }
  RecordingLog(const RecordingLog&) = delete;
  RecordingLog& operator=(const RecordingLog&) = delete;

  bool Write(std::string_view, std::string_view line) override {
    lines.emplace_back(line);
    return true;
  }
  // True when some line holds `text`.
  bool Has(std::string_view text) const {
    for (const std::string& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<std::string> lines;

 private:
  ErrorLogSink* previous_;
};

// The OS's calls, with one of them failing as a full disk or a network file
// system that loses its server fails.
class FailingStoreFiles final : public StoreFileCalls {
 public:
  enum class Fault {
    kShortWrite,
    kWriteNoSpace,
    kWriteQuota,
    kSyncIo,
    kSyncIoOnce,
    kSyncTimeout,
    kSyncIoNoCut,  // the flush after the line fails, and so does the cut back
    kCloseIo,
    kRefreshIo,
    kTailReadIo,      // every read of the store's tail
    kTailReadIoOnce,  // the first one only
    // The file the store's name led to is replaced before the open's own
    // calls reach it (ESTALE): every open, the first one only, or the one
    // after a failed read of the tail; and, as an NFS client does, every
    // open until the store's directory is refreshed.
    kOpenStale,
    kOpenStaleOnce,
    kTailReadIoThenOpenStale,
    kOpenStaleUntilRefresh,
  };
  explicit FailingStoreFiles(Fault fault) : fault_(fault), previous_(SetStoreFileCalls(this)) {}
  ~FailingStoreFiles() override { SetStoreFileCalls(previous_); }

  OpenedFile Open(const std::string& path, int flags) override {
    ++opens_;
    const bool refreshed = refreshed_;
    refreshed_ = false;
    const OpenedFile file = OpenOutputFile(path, flags);
    if (file.ok() &&
        (fault_ == Fault::kOpenStale || (fault_ == Fault::kOpenStaleOnce && opens_ == 1) ||
         (fault_ == Fault::kTailReadIoThenOpenStale && opens_ == 2) ||
         (fault_ == Fault::kOpenStaleUntilRefresh && !refreshed))) {
      close(file.fd);
      return {-1, kDiskWriteError, ESTALE};
    }
    return file;
  }

  ssize_t Write(int fd, const void* data, std::size_t size) override {
    ++writes_;
    if (fault_ == Fault::kShortWrite && writes_ == 1) return write(fd, data, size / 2);
    if (fault_ == Fault::kShortWrite) return Fail(ENOSPC);
    if (fault_ == Fault::kWriteNoSpace) return Fail(ENOSPC);
    if (fault_ == Fault::kWriteQuota) return Fail(EDQUOT);
    return write(fd, data, size);
  }
  // The flushes after a line fail (only the first one for kSyncIoOnce); the
  // one after the cut back works.
  int Sync(int fd) override {
    const bool after_cut = truncated_;
    truncated_ = false;
    ++line_syncs_;
    if (!after_cut && (fault_ == Fault::kSyncIo || fault_ == Fault::kSyncIoNoCut)) {
      return Fail(EIO);
    }
    if (!after_cut && fault_ == Fault::kSyncTimeout) return Fail(ETIMEDOUT);
    if (!after_cut && fault_ == Fault::kSyncIoOnce && line_syncs_ == 1) return Fail(EIO);
    return fdatasync(fd);
  }
  ssize_t ReadAt(int fd, void* data, std::size_t size, off_t offset) override {
    ++reads_;
    if (fault_ == Fault::kTailReadIo ||
        ((fault_ == Fault::kTailReadIoOnce || fault_ == Fault::kTailReadIoThenOpenStale) &&
         reads_ == 1)) {
      return Fail(EIO);
    }
    return pread(fd, data, size, offset);
  }
  int Truncate(int fd, off_t size) override {
    if (fault_ == Fault::kSyncIoNoCut) return Fail(EIO);
    truncated_ = true;
    return ftruncate(fd, size);
  }
  int Close(int fd) override {
    close(fd);
    return fault_ == Fault::kCloseIo ? Fail(EIO) : 0;
  }
  int RefreshDirectoryOf(const std::string& path) override {
    if (fault_ == Fault::kRefreshIo) return Fail(EIO);
    refreshed_ = true;
    return rt::RefreshDirectoryOf(path);
  }

 private:
  static int Fail(int error) {
    errno = error;
    return -1;
  }
  Fault fault_;
  StoreFileCalls* previous_;
  int opens_ = 0;
  bool refreshed_ = false;
  int writes_ = 0;
  int reads_ = 0;
  int line_syncs_ = 0;
  bool truncated_ = false;
};

}  // namespace rt::testing
