#include "runtime/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/error_log.h"
#include "runtime/file_io.h"
#include "runtime/store_lines.h"
#include "runtime/store_mount.h"
#include "runtime/text_file.h"

namespace rt {

namespace {

StoreFailure Failure(int os_error, const std::string& path) {
  return {true, os_error, DosErrorFromErrno(os_error, IoDirection::kWrite), path};
}

// The store, open and locked.
struct LockedStore {
  int fd = -1;
  struct stat info {};
  StoreFailure failure;
};

// Opens the store at `path` with `flags` (making it when missing) and takes
// the writers' lock on the file that is the store then.
LockedStore LockCurrentStore(const std::string& path, int flags) {
  LockedStore store;
  const OpenedFile file = StoreFiles().Open(path, flags);
  // A file gone stale before the open's own calls reached it (a rewrite put
  // another in its place meanwhile): LockStoreFile opens the name again.
  if (!file.ok() && file.os_error != ESTALE) {
    store.failure = {true, file.os_error, file.error, path};
    return store;
  }
  store.fd = file.fd;
  if (int error = LockStoreFile(path, flags, store.fd); error != 0) {
    store.failure = Failure(error, path);
  } else if (fstat(store.fd, &store.info) != 0) {
    store.failure = Failure(errno, path);
    close(store.fd);
    store.fd = -1;
  }
  return store;
}

// Cuts the file just before the first Ctrl-Z in its last 128 bytes.
// Returns 0 or the errno.
int CutTrailingCtrlZ(StoreFileCalls& calls, int fd, off_t size) {
  off_t start = std::max<off_t>(0, size - 128);
  char tail[128];
  ssize_t got = calls.ReadAt(fd, tail, std::size_t(size - start), start);
  if (got < 0) return errno;
  for (ssize_t i = 0; i < got; ++i) {
    if (tail[i] == kCtrlZ) return calls.Truncate(fd, start + i) == 0 ? 0 : errno;
  }
  return 0;
}

// WriteAll with the errno of a failure (ENOSPC for a write that moves nothing).
int WriteWhole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    data += written;
    size -= std::size_t(written);
  }
  return 0;
}

// The path of the file open as `fd`, where any link to it led.
std::string PathOfOpenFile(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[4096];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || std::size_t(length) == sizeof target || target[0] != '/') return {};
  return std::string(target, std::size_t(length));
}

constexpr std::size_t kCopyBlock = std::size_t(256) * 1024;

// A new file beside `path` that takes the place of the file `like`
// describes: the bytes go in, then the permissions and owner, a flush to
// disk, and the rename. The new file is removed when any step fails.
class Replacement {
 public:
  explicit Replacement(const std::string& path) : path_(path) {
    fd_ = MakeFileBeside(path, temporary_);
    made_ = fd_ >= 0;
    if (!made_) failure_ = Failure(errno, temporary_);
  }
  ~Replacement() {
    if (fd_ >= 0) close(fd_);
    if (made_ && !committed_) unlink(temporary_.c_str());
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  bool ok() const { return !failure_.failed; }
  const StoreFailure& failure() const { return failure_; }

  void Write(const char* data, std::size_t size) {
    if (!ok() || size == 0) return;
    if (int error = WriteWhole(fd_, data, size); error != 0) failure_ = Failure(error, temporary_);
  }

  // Puts the new file in the old one's place.
  void Commit(const struct stat& like) {
    if (!ok()) return;
    int error = TakeModeAndOwner(fd_, like);
    if (error == 0 && fsync(fd_) != 0) error = errno;
    if (close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error != 0) {
      failure_ = Failure(error, temporary_);
      return;
    }
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
      failure_ = Failure(errno, path_);
      return;
    }
    committed_ = true;
    if (int sync_error = SyncDirectoryOf(path_); sync_error != 0) {
      failure_ = Failure(sync_error, path_);
    }
  }

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool made_ = false;
  bool committed_ = false;
  StoreFailure failure_;
};

// Copies the whole store open as `fd` to `<path>.bak`, replacing an older
// copy, with the store's permissions and owner.
StoreFailure KeepBackup(int fd, const struct stat& info, const std::string& path, char* block) {
  Replacement backup(path + ".bak");
  for (off_t offset = 0; backup.ok();) {
    const ssize_t got = pread(fd, block, kCopyBlock, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failure(errno, path);
    if (got == 0) break;
    backup.Write(block, std::size_t(got));
    offset += got;
  }
  backup.Commit(info);
  return backup.failure();
}

}  // namespace

namespace {

class OsStoreFileCalls final : public StoreFileCalls {
 public:
  // The store may sit where others can write: a link planted there is not
  // followed, and only a regular file is taken.
  OpenedFile Open(const std::string& path, int flags) override {
    return OpenOutputFile(path, flags);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    return write(fd, data, size);
  }
  int Sync(int fd) override { return fdatasync(fd); }
  ssize_t ReadAt(int fd, void* data, std::size_t size, off_t offset) override {
    return pread(fd, data, size, offset);
  }
  int Truncate(int fd, off_t size) override { return ftruncate(fd, size); }
  int Close(int fd) override { return close(fd); }
  int RefreshDirectoryOf(const std::string& path) override { return rt::RefreshDirectoryOf(path); }
};

OsStoreFileCalls os_store_files;
StoreFileCalls* store_files = &os_store_files;

// Whether the file locked as `fd` is still the one a fresh open of `path`
// gives: 0 when it is, ESTALE when another file (or none) bears the name
// now, or the errno of a failure. A fresh open, not a stat(): a network file
// system looks the name up again on open, while a stat() may be answered
// from what it cached before the store was replaced; and the directory's
// attributes fetched anew first, so that the client knows the names in it
// may have changed.
int CheckStillTheStore(const std::string& path, int fd) {
  struct stat locked;
  if (fstat(fd, &locked) != 0) return errno;
  if (locked.st_nlink == 0) return ESTALE;
  // Without this an NFS client that did not make the rename opens the file
  // that was at the name before, for as long as it trusts the directory's
  // cached attributes (up to a minute): the client looks a name up again on
  // open only when it has seen the directory change.
  if (store_files->RefreshDirectoryOf(path) != 0) {
    return errno == ENOENT ? ESTALE : errno;
  }
  // Opened as the writers open it: a link someone else planted there is
  // not followed, only a regular file is taken.
  const OpenedFile named = OpenInputFile(path, O_RDONLY);
  if (!named.ok()) {
    // A name that leads nowhere now (the store was removed) is made anew.
    if (named.os_error == ENOENT || named.os_error == ESTALE) return ESTALE;
    return named.os_error != 0 ? named.os_error : EACCES;
  }
  struct stat now;
  int result = 0;
  if (fstat(named.fd, &now) != 0) {
    result = errno;
  } else if (now.st_dev != locked.st_dev || now.st_ino != locked.st_ino) {
    result = ESTALE;
  }
  close(named.fd);
  return result;
}

// Turns in a row a stale file may cost before the writer gives up: each
// should mean a rewrite finished, but a server that answers ESTALE to
// everything must not hold a writer for ever.
constexpr int kStaleTurns = 64;

}  // namespace

StoreFileCalls& StoreFiles() {
  return *store_files;
}

StoreFileCalls* SetStoreFileCalls(StoreFileCalls* calls) {
  StoreFileCalls* previous = store_files;
  store_files = calls != nullptr ? calls : &os_store_files;
  return previous;
}

int LockStoreFile(const std::string& path, int flags, int& fd) {
  WarnOfLosingMount(path);
  for (int turn = 0;; ++turn) {
    int error = 0;
    if (fd < 0) {
      // An NFS client that did not see the name change opens the file it
      // knew there, stale as it is, until it fetches the directory's
      // attributes again (as CheckStillTheStore does).
      (void)store_files->RefreshDirectoryOf(path);
      const OpenedFile file = store_files->Open(path, flags);
      if (file.ok()) {
        fd = file.fd;
      } else {
        error = file.os_error != 0 ? file.os_error : EACCES;
      }
    }
    while (error == 0 && flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) error = errno;
    }
    if (error == 0) error = CheckStillTheStore(path, fd);
    if (error == 0) return 0;
    if (fd >= 0) close(fd);
    fd = -1;
    if (error != ESTALE || turn >= kStaleTurns) return error;
  }
}

namespace {

// AppendLockedBytes; `unchanged` tells whether a failure left the file as it
// was before (the cut back worked), so that none of the bytes is in it.
int AppendOnce(int fd, const char* data, std::size_t size, bool& unchanged) {
  unchanged = false;
  struct stat before;
  if (fstat(fd, &before) != 0) {
    unchanged = true;
    return errno;
  }
  int error = 0;
  for (const char* rest = data; size > 0 && error == 0;) {
    const ssize_t written = store_files->Write(fd, rest, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      error = errno;
    } else if (written == 0) {
      error = ENOSPC;
    } else {
      rest += written;
      size -= std::size_t(written);
    }
  }
  if (error == 0 && store_files->Sync(fd) != 0) error = errno;
  if (error != 0) {
    // Still under the lock: the file goes back to where the line began, and
    // that is flushed too, as far as the file system still takes anything.
    // On NFS the cut is a call to the server of its own: once it worked,
    // none of the bytes is in the file, whatever the flush said.
    unchanged = store_files->Truncate(fd, before.st_size) == 0;
    if (unchanged) (void)store_files->Sync(fd);
  }
  return error;
}

// Opens and locks of the store a writer makes while a call fails before any
// of its bytes is in the store.
constexpr int kAttempts = 3;

}  // namespace

int AppendLockedBytes(int fd, const char* data, std::size_t size) {
  bool unchanged;
  return AppendOnce(fd, data, size, unchanged);
}

int AppendToLockedStore(const std::string& path, int flags, int& fd, const char* data,
                        std::size_t size, bool cut_trailing_ctrl_z, bool* may_be_stored) {
  if (may_be_stored != nullptr) *may_be_stored = false;
  for (int attempt = 1;; ++attempt) {
    int error = 0;
    bool unchanged = true;
    if (cut_trailing_ctrl_z) {
      struct stat info;
      error = fstat(fd, &info) != 0 ? errno : CutTrailingCtrlZ(*store_files, fd, info.st_size);
    }
    if (error == 0) error = AppendOnce(fd, data, size, unchanged);
    if (error != 0 && !unchanged && may_be_stored != nullptr) *may_be_stored = true;
    if (error == 0 || !unchanged || attempt >= kAttempts) return error;
    // None of the bytes is in the store: the writer starts again on the
    // store at the name, on a descriptor of its own. An NFS client has been
    // seen to fail a flush (EIO) or the read of the tail on a store it had
    // just opened, locked and found at the name, on both machines, while
    // another rewrote the store.
    (void)store_files->Close(fd);
    fd = -1;
    if (int lock_error = LockStoreFile(path, flags, fd); lock_error != 0) return lock_error;
  }
}

namespace {

StoreFailure AppendLine(const std::string& path, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  for (char c : text) {
    if (c != kCtrlZ) line += c;
  }
  if (line.empty()) return {};
  line += "\r\n";

  LockedStore store = LockCurrentStore(path, O_RDWR | O_APPEND);
  if (store.fd < 0) return store.failure;
  bool may_be_stored = false;
  int error = AppendToLockedStore(path, O_RDWR | O_APPEND, store.fd, line.data(), line.size(), true,
                                  &may_be_stored);
  // A network file system may report a failed write only here, after the
  // line was flushed: it may be in the store.
  if (store.fd >= 0 && store_files->Close(store.fd) != 0 && error == 0) {
    error = errno;
    may_be_stored = true;
  }
  if (error == 0) return {};
  StoreFailure failure = Failure(error, path);
  failure.may_be_stored = may_be_stored;
  return failure;
}

// Keeps in the error log a rumour that could not be stored, so the sysop
// can add it by hand.
void LogNotStored(const StoreFailure& failure, std::string_view text) {
  std::string rumour;
  for (char c : text) {
    if (c != kCtrlZ) rumour += c;
  }
  LogError("could not store a rumour in " +
           FileFailure(failure.path, failure.dos_error, failure.os_error) +
           (failure.may_be_stored ? "; it may be in the store all the same: look there before "
                                    "adding it again"
                                  : "") +
           "; the rumour: " + rumour);
}

}  // namespace

StoreFailure AppendToStore(const std::string& path, std::string_view text) {
  StoreFailure failure = AppendLine(path, text);
  if (failure.failed) LogNotStored(failure, text);
  return failure;
}

int AppendStoreLine(std::string_view dos_path, std::string_view text) {
  const StoreFailure failure = AppendToStore(ResolveDosPath(dos_path), text);
  return failure.failed ? failure.dos_error : 0;
}

StoreRewrite RemoveStoreLines(const std::string& path, const std::vector<uint64_t>& numbers) {
  StoreRewrite result;
  // A store that is not there has no lines to remove; none is made for it.
  struct stat seen;
  if (lstat(path.c_str(), &seen) != 0) {
    result.failure = {true, errno, DosErrorFromErrno(errno, IoDirection::kRead, path), path};
    return result;
  }
  LockedStore store = LockCurrentStore(path, O_RDWR);
  if (store.fd < 0) {
    result.failure = store.failure;
    return result;
  }
  // Through a link the store is rewritten where the link leads, so the
  // link stays and the writers that follow it find the new store.
  std::string real = PathOfOpenFile(store.fd);
  if (real.empty()) real = path;

  std::vector<uint64_t> removed = numbers;
  std::sort(removed.begin(), removed.end());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());

  std::unique_ptr<char[]> block(new char[kCopyBlock]);
  {
    Replacement replacement(real);
    StoreLineSplitter splitter;
    std::size_t next_removed = 0;
    uint64_t previous_line = 0;
    char last_kept = 0;
    std::string kept;
    kept.reserve(kCopyBlock + kCopyBlock / 2);
    for (off_t offset = 0; replacement.ok();) {
      const ssize_t got = pread(store.fd, block.get(), kCopyBlock, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result.failure = Failure(errno, real);
        break;
      }
      if (got == 0) break;
      offset += got;
      kept.clear();
      for (ssize_t i = 0; i < got; ++i) {
        const char byte = block[std::size_t(i)];
        const uint64_t line = splitter.Take(uint8_t(byte));
        const bool starts_line = line != 0 && line != previous_line;
        previous_line = line;
        while (next_removed < removed.size() && removed[next_removed] < line) ++next_removed;
        if (line != 0 && next_removed < removed.size() && removed[next_removed] == line) continue;
        // A line that begins with an LF, now after a line that ends in a CR
        // alone, would read as that line's end: the CR gets its LF.
        if (starts_line && byte == '\n' && last_kept == '\r') kept += '\n';
        kept += byte;
        last_kept = byte;
      }
      replacement.Write(kept.data(), kept.size());
    }
    result.lines_before = splitter.lines();
    if (!result.failure.failed && !removed.empty() && removed.back() > result.lines_before) {
      result.missing_line = *std::upper_bound(removed.begin(), removed.end(), result.lines_before);
    }
    if (!result.failure.failed && !replacement.ok()) result.failure = replacement.failure();
    if (!result.failure.failed && result.missing_line == 0) {
      result.failure = KeepBackup(store.fd, store.info, real, block.get());
      if (!result.failure.failed) {
        replacement.Commit(store.info);
        result.failure = replacement.failure();
      }
    }
  }
  close(store.fd);
  return result;
}

}  // namespace rt
