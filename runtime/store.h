#pragma once
// The store shared by every program and node: appending a rumour line, and
// the sysop's rewrite that removes lines while writers go on appending.
//
// Every writer holds an exclusive flock() on the store while it changes it.
// A rewrite puts a new file in the store's place, so a writer that opened
// the store before it looks again once it holds the lock: when the store's
// name no longer leads to the file it locked, it opens and locks the new one.
// A line counts as stored only once the file system has taken it: the write,
// the flush to disk after it and the close all succeeded.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_io.h"

namespace rt {

// Why a store operation failed: the OS's reason (errno) and the file it
// concerned. `os_error` 0 with `failed` set is a file of the wrong kind
// (a directory, a FIFO, a device).
struct StoreFailure {
  bool failed = false;
  int os_error = 0;
  int dos_error = 0;  // the same as a DOS error number
  std::string path;
  // The line may be in the store all the same: the failure came after it
  // was written and could not be undone (a failed close, a failed cut back).
  bool may_be_stored = false;
};

// The calls a writer makes on the store, as the OS calls them (-1 or the
// errno set on failure); a test hands in others that fail.
class StoreFileCalls {
 public:
  virtual ~StoreFileCalls() = default;
  // Opens the store at `path` with `flags`, making it when missing, as
  // OpenOutputFile does.
  virtual OpenedFile Open(const std::string& path, int flags) = 0;
  virtual ssize_t Write(int fd, const void* data, std::size_t size) = 0;
  // Flushes the file's data to disk (fdatasync).
  virtual int Sync(int fd) = 0;
  virtual ssize_t ReadAt(int fd, void* data, std::size_t size, off_t offset) = 0;
  virtual int Truncate(int fd, off_t size) = 0;
  virtual int Close(int fd) = 0;
  // Fetches the attributes of the directory that holds `path` past any
  // cache, as RefreshDirectoryOf does.
  virtual int RefreshDirectoryOf(const std::string& path) = 0;
};
// The calls in use: the OS's unless a test replaced them.
StoreFileCalls& StoreFiles();
// Replaces the calls (tests); nullptr goes back to the OS's. Returns the
// calls it replaces.
StoreFileCalls* SetStoreFileCalls(StoreFileCalls* calls);

// Appends `size` bytes at the end of the store open as `fd` (O_APPEND,
// locked by LockStoreFile) and flushes them to disk. When any of it fails
// the file is cut back to where the bytes began, so no torn line is left for
// a later append to glue to. Returns 0 or the errno (ENOSPC for a write that
// moves nothing).
int AppendLockedBytes(int fd, const char* data, std::size_t size);

// The same for the store at `path`, open as `fd` and locked by LockStoreFile
// with `flags`, first cutting a trailing Ctrl-Z when `cut_trailing_ctrl_z`.
// When a call fails before any of the bytes is in the file, or the cut back
// after a failed write or flush worked, `fd` is closed and the store at the
// name opened, locked and appended to anew, a few times at most: the bytes
// go in once or not at all. Returns 0 or the errno; `fd` is then open and
// locked, or -1. On a failure `may_be_stored`, when given, tells whether the
// bytes may be in the file all the same (the cut back failed too).
int AppendToLockedStore(const std::string& path, int flags, int& fd, const char* data,
                        std::size_t size, bool cut_trailing_ctrl_z, bool* may_be_stored = nullptr);

// Appends `text` and CR LF to the file at `dos_path`, creating it when it is
// missing. A Ctrl-Z within the file's last 128 bytes is cut first (the file
// ends just before the first such byte). Ctrl-Z bytes in `text` are dropped,
// and a text that is empty then writes nothing. The line goes out as one
// write() on an O_APPEND descriptor while the writers' lock is held on the
// file that is the store at that moment, so writers on several nodes at once
// and a rewrite meanwhile lose and tear nothing; it counts once it is
// flushed to disk and the store closed without an error.
// Returns 0 or the DOS error number; a line not stored goes to the error
// log with the store's path, the reason and the rumour's text.
int AppendStoreLine(std::string_view dos_path, std::string_view text);
// The same for a Linux path, telling why it failed.
StoreFailure AppendToStore(const std::string& path, std::string_view text);

// Takes the writers' lock for `fd`, open on the store at `path` with
// `flags` (O_WRONLY or O_RDWR, and O_APPEND for a writer), or -1 to open
// the store at the name first (made when missing). A writer waits
// for the lock on the file it opened; a rewrite may have put another file in
// the store's place meanwhile, so the lock counts only while a fresh open of
// the name (which makes a network file system look the name up again, where
// a stat() may answer from its cache; the directory's attributes are fetched
// anew before it, so a client that did not make the change sees it) gives
// the same file, still linked.
// Otherwise, and when a call says the file is stale (ESTALE), the open too
// (the file the name led to was replaced before the open's own calls
// reached it), `fd` is closed and the store opened anew (made when missing)
// and locked in turn; every turn means another rewrite has finished, so this
// ends (after a bounded number of turns on a file system that calls
// everything stale). Returns 0 with `fd` locked, or the errno with `fd`
// closed and -1. The first call of a run names in the error log a mount
// that can lose or tear lines.
int LockStoreFile(const std::string& path, int flags, int& fd);

// What RemoveStoreLines did.
struct StoreRewrite {
  StoreFailure failure;
  // The store's lines before, as the pickers count them.
  uint64_t lines_before = 0;
  // A number asked for that is not a line of the store (nothing was then
  // changed), or 0.
  uint64_t missing_line = 0;
};

// Removes the lines `numbers` (from 1, as the pickers count them, in any
// order, repeats allowed) from the store at the Linux path `path`, under the
// writers' lock. Every other byte stays as it was, the bytes after a Ctrl-Z
// too. The new store is written beside the old one, takes its permissions,
// owner and group (as far as this user may give them), is flushed to disk and
// renamed into its place; the old one is kept as `<store>.bak` first. A store
// reached through a symbolic link is rewritten where the link leads.
StoreRewrite RemoveStoreLines(const std::string& path, const std::vector<uint64_t>& numbers);

}  // namespace rt
