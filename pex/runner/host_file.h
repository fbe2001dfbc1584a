#pragma once
// A file a plug-in opened through the host, in DOS text mode unless the mode
// says "b": LF is written as CR LF, CR LF is read as LF, and a Ctrl-Z ends
// the file for reading. Names are DOS names (runtime/dos_path.h).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pex {

class HostFile {
 public:
  // Opens `dos_path` with a mode of "r", "w" or "a", optionally followed by
  // "t" or "b". Nothing when the mode is not one of these or the file cannot
  // be opened (a directory cannot).
  static std::unique_ptr<HostFile> Open(std::string_view dos_path, std::string_view mode);
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // The next character, or -1 at the end (and on a file opened for writing).
  int ReadChar();
  // True once a read has met the end.
  bool AtEof() const { return at_eof_; }
  // Writes `text`; false when the file is not open for writing or the write
  // failed.
  bool Write(std::string_view text);
  // Writes out what is buffered and closes; false when that failed.
  bool Close();

 private:
  HostFile(int fd, bool writing, bool text);
  bool Fill();
  bool WriteOut();

  int fd_;
  bool writing_;
  bool text_;
  bool at_eof_ = false;
  bool failed_ = false;
  std::string buffer_;  // read ahead, or waiting to be written
  std::size_t position_ = 0;
};

}  // namespace pex
