#pragma once
// A file a plug-in opened through the host, in DOS text mode unless the mode
// says "b": LF is written as CR LF, CR LF is read as LF, and a Ctrl-Z ends
// the file for reading. Names are DOS names (runtime/dos_path.h).
//
// A file opened to append (the store, above all) is written as every writer
// of the store writes: whole lines at a time under the writers' lock, on the
// file that bears the name when the lock is taken, so a line is neither torn
// by another node's nor lost to a rewrite of the store; each write is
// flushed to disk, and one the file system refuses is taken back out.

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
  // Plug-ins read a character a call, so the common case is kept short.
  int ReadChar() {
    const int c = ReadCommonChar();
    return c != kNotCommon ? c : ReadCharAtEdge();
  }
  // ReadChar of a character inside the buffer that needs no more thought
  // (no CR or Ctrl-Z of a text file); kNotCommon, with nothing taken, for
  // any other.
  static constexpr int kNotCommon = -2;
  int ReadCommonChar() {
    if (position_ < read_size_) {
      uint8_t c = read_->bytes[position_];
      if (!text_ || (c != '\r' && c != kCtrlZ)) {
        ++position_;
        return c;
      }
    }
    return kNotCommon;
  }
  // True once a read has met the end.
  bool AtEof() const { return at_eof_; }
  // Writes `text`; false when the file is not open for writing or the write
  // failed.
  bool Write(std::string_view text);
  // Writes out what is buffered and closes; false when that failed.
  bool Close();

 private:
  static constexpr char kCtrlZ = 0x1a;
  static constexpr std::size_t kReadChunk = std::size_t(64) * 1024;
  // Aligned, as the kernel copies into a misaligned buffer far slower.
  struct alignas(64) ReadBuffer {
    uint8_t bytes[kReadChunk];
  };

  HostFile(int fd, bool writing, bool text, std::string append_path);
  // ReadChar at the end of the buffer, of the file, or at a CR or Ctrl-Z.
  int ReadCharAtEdge();
  bool Fill();
  // Writes out the buffer, or with `whole_lines` only up to its last line
  // end (all of it when it holds none).
  bool WriteOut(bool whole_lines = false);

  int fd_;
  bool writing_;
  bool text_;
  bool at_eof_ = false;
  bool failed_ = false;
  std::string append_path_;  // the Linux path of a file opened to append
  std::string buffer_;       // waiting to be written
  std::unique_ptr<ReadBuffer> read_;
  std::size_t read_size_ = 0;  // bytes in read_; none once at the end
  std::size_t position_ = 0;   // the next byte to read in read_
};

}  // namespace pex
