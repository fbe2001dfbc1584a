#include "runtime/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/file_io.h"
#include "runtime/number.h"

namespace rt {

TextReader::~TextReader() { Close(); }

int TextReader::Open(std::string_view dos_path) {
  Close();
  std::string path = ResolveDosPath(dos_path);
  // A FIFO or a device where a text file belongs counts as no file, so a
  // reader never waits for one.
  OpenedFile file = OpenInputFile(path, O_RDONLY);
  if (!file.ok()) return file.error;
  fd_ = file.fd;
  error_ = 0;
  pos_ = len_ = 0;
  physical_end_ = false;
  return 0;
}

int TextReader::Close() {
  if (fd_ < 0) return 0;
  int result = close(fd_) == 0 ? 0 : DosErrorFromErrno(errno, IoDirection::kRead);
  fd_ = -1;
  return result;
}

bool TextReader::Fill() {
  if (pos_ < len_) return true;
  if (physical_end_ || fd_ < 0) return false;
  for (;;) {
    ssize_t got = read(fd_, buffer_, sizeof buffer_);
    if (got > 0) {
      pos_ = 0;
      len_ = std::size_t(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && error_ == 0) error_ = DosErrorFromErrno(errno, IoDirection::kRead);
    physical_end_ = true;
    return false;
  }
}

std::optional<uint8_t> TextReader::Peek() {
  if (!Fill()) return std::nullopt;
  return buffer_[pos_];
}

bool TextReader::AtEnd() {
  std::optional<uint8_t> next = Peek();
  return !next || *next == uint8_t(kCtrlZ);
}

std::optional<uint8_t> TextReader::ReadByte() {
  if (AtEnd()) return std::nullopt;
  return buffer_[pos_++];
}

// Consumes the line up to its end. Whole buffers are scanned at a time: the
// store may hold millions of lines and is read twice per pick.
// Returns true when the line ended at a CR (the CR taken, not its LF).
bool TextReader::ConsumeLine(std::string* line) {
  while (Fill()) {
    const uint8_t* start = buffer_ + pos_;
    const uint8_t* end = buffer_ + len_;
    const uint8_t* stop = start;
    while (stop != end && *stop != '\r' && *stop != uint8_t(kCtrlZ)) ++stop;
    if (line != nullptr && line->size() < kMaxLineLength) {
      std::size_t room = kMaxLineLength - line->size();
      std::size_t take = std::min<std::size_t>(room, std::size_t(stop - start));
      line->append(reinterpret_cast<const char*>(start), take);
    }
    pos_ += std::size_t(stop - start);
    if (stop == end) continue;
    if (*stop == uint8_t(kCtrlZ)) return false;  // the end of the file
    ++pos_;                                        // the CR
    return true;
  }
  return false;
}

void TextReader::SkipRestOfLine() {
  if (ConsumeLine(nullptr)) {
    std::optional<uint8_t> next = Peek();
    if (next && *next == '\n') ++pos_;
  }
}

void TextReader::ReadLine(std::string& line) {
  line.clear();
  if (ConsumeLine(&line)) {
    std::optional<uint8_t> next = Peek();
    if (next && *next == '\n') ++pos_;
  }
}

std::optional<int16_t> TextReader::ReadNumberLine() {
  auto is_space = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!AtEnd() && is_space(buffer_[pos_])) ++pos_;
  std::string token;
  while (!AtEnd() && !is_space(buffer_[pos_])) {
    if (token.size() < kMaxLineLength) token += char(buffer_[pos_]);
    ++pos_;
  }
  SkipRestOfLine();
  if (token.empty()) return std::nullopt;
  return ParseNumber(token);
}

}  // namespace rt
