#pragma once
// Reading DOS text files by the store's line rules: CR ends a line and one LF
// after it is skipped, an LF alone is text, Ctrl-Z ends the file, at most 255
// characters of a line are kept and the rest of the line is skipped, a last
// line without CR LF counts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

inline constexpr std::size_t kMaxLineLength = 255;
inline constexpr char kCtrlZ = 0x1a;

class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  // Opens a DOS path for reading. Returns 0 or the DOS error number.
  int Open(std::string_view dos_path);
  // Closes the file; returns 0 or the DOS error number.
  int Close();
  bool IsOpen() const { return fd_ >= 0; }

  // True at the physical end of the file or at a Ctrl-Z. A read error also
  // counts as the end and is kept in error().
  bool AtEnd();
  // The next byte, or nothing at the end (a Ctrl-Z is never returned).
  std::optional<uint8_t> ReadByte();
  // Reads one line (without its end) into `line`; at the end `line` is empty.
  void ReadLine(std::string& line);
  // Skips blanks, tabs and line ends, then reads one whole number that ends
  // at a blank, tab, line end or the end of the file, and skips the rest of
  // that line. Nothing when no number stands there.
  std::optional<int16_t> ReadNumberLine();

  // The first I/O error met while reading, as a DOS error number, or 0.
  int error() const { return error_; }

 private:
  bool Fill();
  std::optional<uint8_t> Peek();
  bool ConsumeLine(std::string* line);
  void SkipRestOfLine();

  int fd_ = -1;
  int error_ = 0;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool physical_end_ = false;
  uint8_t buffer_[4096];
};

}  // namespace rt
