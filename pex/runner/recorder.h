#pragma once
// The record of host calls that pexhost writes for tests: one line per call,
// "<number> <Name> <arguments> -> <result>", texts in double quotes with C
// escapes (\" \\ \r \n \t, \xHH for any other byte outside printable ASCII).

#include <cstdio>
#include <string>
#include <string_view>

#include "pex/host/quote.h"

namespace pex {

class Recorder {
 public:
  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts the record in `path` (created or emptied); false when it cannot.
  bool Open(const std::string& path);
  bool enabled() const { return file_ != nullptr; }
  // Writes one line; each goes out at once, so a record survives a crash.
  void Line(std::string_view line);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace pex
