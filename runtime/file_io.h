#pragma once
// Opening, writing and replacing files safely, for files that live in
// directories other users of the board may write.
//
// Every routine takes a Linux path (callers resolve DOS names first) and
// reports an expected failure as a DOS error number (0 for none), as the
// rest of the run time does.

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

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
// which takes the old file's permissions (and owner, where allowed), is
// flushed to disk and renamed over the old one; then the directory is flushed.
// When no second file can be made there, the file is written in place, but
// only when it is a regular file and not a symbolic link.
// Returns 0 or the DOS error number.
int ReplaceFile(const std::string& path, const void* data, std::size_t size);

}  // namespace rt
