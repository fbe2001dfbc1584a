#pragma once
// Helpers for the unit tests: a temporary directory, whole-file access,
// reading what a descriptor holds, and a recording error log.

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error_log.h"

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

}  // namespace rt::testing
