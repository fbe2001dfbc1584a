#pragma once
// Opening, writing and replacing files safely, for files that live in
// directories other users of the board may write.
//
// Every routine takes a Linux path (callers resolve DOS names first) and
// reports an expected failure as a DOS error number (0 for none), as the
// rest of the run time does.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

struct stat;

namespace rt {

// Where the file routines report a refused file or link (its full path and
// why), for the sysop's error log; the log installs itself here, so that
// these routines need not include it. Nothing is reported until then.
using FileRefusalReporter = void (*)(std::string_view message);
void SetFileRefusalReporter(FileRefusalReporter reporter);

// Writes all `size` bytes, going on after short writes and interrupted
// calls. Returns 0 or the DOS error number (a write that moves nothing is a
// disk write error).
int WriteAll(int fd, const void* data, std::size_t size);
inline int WriteAll(int fd, std::string_view data) {
  return WriteAll(fd, data.data(), data.size());
}

// Replaces the file at `path` with `size` bytes so that a crash or a power
// loss leaves either the old content or the new: the content goes to a new
// file beside it (made exclusively, so nothing planted there is followed),
// which takes the old file's permissions (and owner, where allowed; where
// not, the group loses its access unless the group is kept), is
// flushed to disk and renamed over the old one; then the directory is flushed.
// When no second file can be made there, the file is written in place, but
// only when it is a regular file and not a symbolic link.
// Returns 0 or the DOS error number.
int ReplaceFile(const std::string& path, const void* data, std::size_t size);

// Gives the file open as `fd` the permissions, owner and group of the file
// that `like` describes, as far as this user may: the owner only when
// allowed (root), else the group when this user belongs to it; in another
// group the group gets no access. Returns 0 or the errno of a failed change
// of permissions.
int TakeModeAndOwner(int fd, const struct stat& like);

// Makes a new, empty file beside `path` (its name with a random ending),
// exclusively, so nothing planted there is followed, mode 0600 until given
// another. Returns the descriptor and sets `name`, or -1 with errno set.
int MakeFileBeside(const std::string& path, std::string& name);

// Flushes the directory that holds `path`, so a rename there is on disk.
// Returns 0 or the errno.
int SyncDirectoryOf(const std::string& path);

// Fetches the attributes of the directory that holds `path` past any cache
// (statx with AT_STATX_FORCE_SYNC): a network file system that finds the
// directory changed then looks the names in it up again on open. Returns 0,
// or -1 with errno set, as statx() does.
int RefreshDirectoryOf(const std::string& path);

// A descriptor or the DOS error number that kept it from being opened, with
// the errno behind it when the OS gave one (0 when the run time refused).
struct OpenedFile {
  int fd = -1;
  int error = 0;
  int os_error = 0;
  bool ok() const { return fd >= 0; }
};

// Opens an existing file to read it (`flags` O_RDONLY or O_RDWR) without
// ever waiting in open() or read(). Only a regular file is taken: a
// directory, a FIFO, a device or a socket counts as absent (file not found),
// and so does a symbolic link at the last component that belongs neither to
// this program's user nor to root, which is never followed. Each refusal is
// written to the error log. The descriptor blocks as usual and is closed on
// exec. When a network file system calls the file stale (ESTALE) in the
// open or in the status call after it, the file at the name was replaced
// meanwhile (another machine renamed a new one over it): the directory's
// attributes are fetched anew, so that the client looks the name up again,
// and the name is opened again, a bounded number of times.
OpenedFile OpenInputFile(const std::string& path, int flags);

// The status call (fstat) the open routines make on a file just opened; a
// test hands in one that fails. nullptr goes back to the OS's; returns the
// call it replaces.
using FileStatusCall = int (*)(int fd, struct stat* info);
FileStatusCall SetFileStatusCall(FileStatusCall call);
// The same as a stdio stream to read in binary; nullptr when no regular file
// could be opened.
std::FILE* OpenInputStream(const std::string& path);

// Opens a regular file to write it, making it when missing, in a directory
// others may write. `flags` holds O_WRONLY or O_RDWR and may add O_APPEND or
// O_TRUNC. A symbolic link as the last component is followed only when it
// belongs to this program's user or to root, so a link someone else planted
// is refused (access denied) and nothing is made or changed at its target;
// a FIFO or a device there is refused as well. O_TRUNC empties the file only
// once it is known to be a regular file.
OpenedFile OpenOutputFile(const std::string& path, int flags);

// Opens a program's named output for writing: as OpenOutputFile with
// O_TRUNC, except that a FIFO or a character device is taken as it is, so
// the output may be piped. A FIFO that nobody reads is "drive not ready"
// at once, not a wait without end.
OpenedFile OpenOutputStream(const std::string& path);

}  // namespace rt
