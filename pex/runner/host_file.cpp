#include "pex/runner/host_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "runtime/dos_path.h"
#include "runtime/file_io.h"
#include "runtime/store.h"

namespace pex {

namespace {

constexpr std::size_t kChunk = 4096;

// A file read through the host (the store, above all) is read under a shared
// lock, held until it is closed, so a line that a writer appends under its
// exclusive lock is never seen half-way.
bool LockShared(int fd) {
  while (flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<HostFile> HostFile::Open(std::string_view dos_path, std::string_view mode) {
  if (mode.empty() || mode.size() > 2) return nullptr;
  bool text = true;
  if (mode.size() == 2) {
    if (mode[1] == 'b') {
      text = false;
    } else if (mode[1] != 't') {
      return nullptr;
    }
  }
  int flags = 0;
  switch (mode[0]) {
    case 'r':
      flags = O_RDONLY;
      break;
    case 'w':
      flags = O_WRONLY | O_TRUNC;
      break;
    case 'a':
      flags = O_WRONLY | O_APPEND;
      break;
    default:
      return nullptr;
  }
  // A plug-in's files follow the programs' rules: only regular files, never
  // a wait in open() or read(), no link planted by another user followed.
  const std::string path = rt::ResolveDosPath(dos_path);
  const rt::OpenedFile file =
      mode[0] == 'r' ? rt::OpenInputFile(path, flags) : rt::OpenOutputFile(path, flags);
  if (!file.ok()) return nullptr;
  struct stat info;
  if (fstat(file.fd, &info) != 0 || S_ISDIR(info.st_mode) ||
      (mode[0] == 'r' && !LockShared(file.fd))) {
    close(file.fd);
    return nullptr;
  }
  return std::unique_ptr<HostFile>(
      new HostFile(file.fd, mode[0] != 'r', text, mode[0] == 'a' ? path : std::string()));
}

HostFile::HostFile(int fd, bool writing, bool text, std::string append_path)
    : fd_(fd), writing_(writing), text_(text), append_path_(std::move(append_path)) {}

HostFile::~HostFile() {
  Close();
}

bool HostFile::Fill() {
  if (position_ < read_size_) return true;
  position_ = read_size_ = 0;
  if (fd_ < 0 || writing_ || at_eof_) return false;
  if (!read_) read_ = std::make_unique<ReadBuffer>();
  ssize_t got;
  do {
    got = read(fd_, read_->bytes, kReadChunk);
  } while (got < 0 && errno == EINTR);
  read_size_ = got > 0 ? std::size_t(got) : 0;
  return got > 0;
}

int HostFile::ReadCharAtEdge() {
  if (!Fill()) {
    at_eof_ = true;
    return -1;
  }
  uint8_t c = read_->bytes[position_++];
  if (!text_) return c;
  if (c == kCtrlZ) {
    at_eof_ = true;
    read_size_ = position_ = 0;  // nothing more is read
    return -1;
  }
  if (c == '\r' && Fill() && read_->bytes[position_] == '\n') {
    ++position_;
    return '\n';
  }
  return c;
}

bool HostFile::Write(std::string_view text) {
  if (fd_ < 0 || !writing_ || failed_) return false;
  for (char c : text) {
    if (text_ && c == '\n') buffer_ += '\r';
    buffer_ += c;
  }
  return buffer_.size() < kChunk || WriteOut(true);
}

bool HostFile::WriteOut(bool whole_lines) {
  std::size_t size = buffer_.size();
  if (whole_lines && !append_path_.empty()) {
    const std::size_t end = buffer_.rfind('\n');
    if (end != std::string::npos) size = end + 1;
  }
  if (size == 0 || failed_) return !failed_;
  if (append_path_.empty()) {
    failed_ = rt::WriteAll(fd_, buffer_.data(), size) != 0;
  } else if (rt::LockStoreFile(append_path_, O_WRONLY | O_APPEND, fd_) != 0) {
    failed_ = true;
  } else {
    // Counted only once flushed to disk; a failure leaves no part of it.
    failed_ = rt::AppendToLockedStore(append_path_, O_WRONLY | O_APPEND, fd_, buffer_.data(), size,
                                      false) != 0;
    if (fd_ >= 0) (void)flock(fd_, LOCK_UN);
  }
  buffer_.erase(0, size);
  return !failed_;
}

bool HostFile::Close() {
  if (fd_ < 0) return !failed_;
  bool ok = !writing_ || WriteOut();
  if (fd_ < 0) return false;  // lost while looking for the store
  // A network file system may report a failed write only at the close.
  if ((append_path_.empty() ? close(fd_) : rt::StoreFiles().Close(fd_)) != 0) ok = false;
  fd_ = -1;
  read_size_ = position_ = 0;
  return ok;
}

}  // namespace pex
