#include "pex/runner/recorder.h"

#include <unistd.h>

#include "runtime/file_io.h"

namespace pex {

Recorder::~Recorder() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Recorder::Open(const std::string& path) {
  // Opened as a program's named output: a FIFO or a device may take it, a
  // link another user planted is not followed.
  const rt::OpenedFile file = rt::OpenOutputStream(path);
  if (!file.ok()) return false;
  file_ = fdopen(file.fd, "w");
  if (file_ == nullptr) close(file.fd);
  return file_ != nullptr;
}

void Recorder::Line(std::string_view line) {
  if (file_ == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace pex
