#include "runtime/text_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/file_io.h"
#include "runtime/number.h"

namespace rt {

namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr uint8_t kEnd = uint8_t(kCtrlZ);

constexpr std::size_t kBufferAlignment = 4096;

// Thirty-two bytes compared at once; a comparison gives -1 in every lane
// that matches.
using Bytes32 = uint8_t __attribute__((vector_size(32)));

// The first `wanted` in [begin, end), or `end`.
const uint8_t* Find(const uint8_t* begin, const uint8_t* end, uint8_t wanted) {
  if (begin == end) return end;
  const void* found = std::memchr(begin, wanted, std::size_t(end - begin));
  return found != nullptr ? static_cast<const uint8_t*>(found) : end;
}

struct LineEnds {
  std::size_t crs;      // CRs before `stop`
  const uint8_t* stop;  // the first Ctrl-Z, or the end
};

// Counts the CRs in [begin, end) up to the first Ctrl-Z, looking for both in
// one pass, 64 bytes a step. Built for AVX2 as well where the processor has it.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
LineEnds
CountLineEnds(const uint8_t* begin, const uint8_t* end) {
  constexpr std::size_t kStep = 64;
  constexpr std::size_t kMaxRounds = 255;  // what a byte lane can count to
  const Bytes32 cr = Bytes32{} + kCr;
  const Bytes32 ctrl_z = Bytes32{} + kEnd;
  std::size_t crs = 0;
  while (std::size_t(end - begin) >= kStep) {
    const uint8_t* chunk = begin;
    std::size_t rounds = std::min(kMaxRounds, std::size_t(end - begin) / kStep);
    Bytes32 counts[2] = {};
    Bytes32 ends = {};
    for (std::size_t round = 0; round < rounds; ++round, begin += kStep) {
      for (int i = 0; i < 2; ++i) {
        Bytes32 bytes;
        std::memcpy(&bytes, begin + 32 * i, sizeof bytes);
        counts[i] -= reinterpret_cast<Bytes32>(bytes == cr);
        ends |= reinterpret_cast<Bytes32>(bytes == ctrl_z);
      }
    }
    bool ended = false;
    for (int i = 0; i < 32; ++i) ended |= ends[i] != 0;
    if (ended) {
      const uint8_t* stop = Find(chunk, begin, kEnd);
      return {crs + std::size_t(std::count(chunk, stop, kCr)), stop};
    }
    for (const Bytes32& lane : counts) {
      for (int i = 0; i < 32; ++i) crs += lane[i];
    }
  }
  const uint8_t* stop = Find(begin, end, kEnd);
  return {crs + std::size_t(std::count(begin, stop, kCr)), stop};
}

}  // namespace

TextReader::TextReader(std::size_t block_size)
    : block_size_(std::max<std::size_t>(block_size, 1)) {}

TextReader::~TextReader() {
  Close();
}

void TextReader::FreeBuffer::operator()(uint8_t* buffer) const {
  std::free(buffer);
}

int TextReader::Open(std::string_view dos_path, Lock lock) {
  Close();
  std::string path = ResolveDosPath(dos_path);
  // A FIFO or a device where a text file belongs counts as no file, so a
  // reader never waits for one.
  OpenedFile file = OpenInputFile(path, O_RDONLY);
  open_os_error_ = file.os_error;
  if (!file.ok()) return file.error;
  if (lock == Lock::kShared) {
    while (flock(file.fd, LOCK_SH) != 0) {
      if (errno == EINTR) continue;
      open_os_error_ = errno;
      int result = DosErrorFromErrno(errno, IoDirection::kRead);
      close(file.fd);
      return result;
    }
  }
  fd_ = file.fd;
  error_ = 0;
  os_error_ = 0;
  pos_ = len_ = 0;
  buffer_offset_ = next_offset_ = 0;
  physical_end_ = false;
  return 0;
}

int TextReader::Close() {
  if (fd_ < 0) return 0;
  int result = 0;
  if (close(fd_) != 0) {
    if (error_ == 0) os_error_ = errno;
    result = DosErrorFromErrno(errno, IoDirection::kRead);
  }
  fd_ = -1;
  return result;
}

// Reads the next whole block (less only at the end of the file), so that
// buffers begin at multiples of the block size and the index can name them.
bool TextReader::Fill() {
  if (pos_ < len_) return true;
  if (physical_end_ || fd_ < 0) return false;
  if (!buffer_) {
    // Page-aligned: the kernel copies into a misaligned buffer at a third of
    // the speed on some processors, which is most of the counting's time.
    std::size_t size = (block_size_ + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
    buffer_.reset(static_cast<uint8_t*>(std::aligned_alloc(kBufferAlignment, size)));
    if (!buffer_) {
      std::fputs("text file: no memory for the read buffer\n", stderr);
      std::abort();
    }
  }
  buffer_offset_ = next_offset_;
  pos_ = len_ = 0;
  while (len_ < block_size_) {
    ssize_t got = read(fd_, buffer_.get() + len_, block_size_ - len_);
    if (got > 0) {
      len_ += std::size_t(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && error_ == 0) {
      os_error_ = errno;
      error_ = DosErrorFromErrno(errno, IoDirection::kRead);
    }
    physical_end_ = true;
    break;
  }
  next_offset_ += len_;
  return len_ > 0;
}

std::optional<uint8_t> TextReader::Peek() {
  if (!Fill()) return std::nullopt;
  return buffer_[pos_];
}

bool TextReader::AtEnd() {
  std::optional<uint8_t> next = Peek();
  return !next || *next == kEnd;
}

std::optional<uint8_t> TextReader::ReadByte() {
  if (AtEnd()) return std::nullopt;
  return buffer_[pos_++];
}

// Consumes the line up to its end, a buffer's worth at a time.
// Returns true when the line ended at a CR (the CR taken, not its LF).
bool TextReader::ConsumeLine(std::string* line) {
  while (Fill()) {
    const uint8_t* start = buffer_.get() + pos_;
    const uint8_t* end = buffer_.get() + len_;
    const uint8_t* stop = Find(start, Find(start, end, kCr), kEnd);
    if (line != nullptr && line->size() < kMaxLineLength) {
      std::size_t room = kMaxLineLength - line->size();
      std::size_t take = std::min<std::size_t>(room, std::size_t(stop - start));
      line->append(reinterpret_cast<const char*>(start), take);
    }
    pos_ += std::size_t(stop - start);
    if (stop == end) continue;
    if (*stop == kEnd) return false;  // the end of the file
    ++pos_;                           // the CR
    return true;
  }
  return false;
}

void TextReader::SkipRestOfLine() {
  if (ConsumeLine(nullptr)) {
    std::optional<uint8_t> next = Peek();
    if (next && *next == kLf) ++pos_;
  }
}

void TextReader::ReadLine(std::string& line) {
  line.clear();
  if (ConsumeLine(&line)) {
    std::optional<uint8_t> next = Peek();
    if (next && *next == kLf) ++pos_;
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

// A line is counted at its CR; a last line without one is counted at the end
// when any of its text came after the last line end (and the LF skipped
// after that line end's CR is no text).
uint64_t TextReader::CountLines(LineIndex* index) {
  bool indexing = index != nullptr && buffer_offset_ == 0 && pos_ == 0 && fd_ >= 0;
  if (index != nullptr) {
    *index = LineIndex{};
    index->block_size = block_size_;
    struct stat info;
    if (indexing && fstat(fd_, &info) == 0) {
      index->device = uint64_t(info.st_dev);
      index->inode = uint64_t(info.st_ino);
    } else {
      indexing = false;
    }
  }
  uint64_t line_ends = 0;
  bool after_cr = false;   // the last byte taken was a CR; an LF may follow
  bool open_line = false;  // text has come since the last line end
  while (Fill()) {
    if (indexing && pos_ == 0) index->line_ends_before.push_back(line_ends);
    const uint8_t* p = buffer_.get() + pos_;
    const uint8_t* end = buffer_.get() + len_;
    if (after_cr && *p != kEnd) {
      if (*p == kLf) ++p;
      after_cr = false;
    }
    const auto [crs, stop] = CountLineEnds(p, end);
    if (crs > 0) {
      line_ends += crs;
      const uint8_t* rest = static_cast<const uint8_t*>(memrchr(p, kCr, std::size_t(stop - p))) + 1;
      after_cr = rest == stop;
      if (!after_cr && *rest == kLf) ++rest;
      open_line = rest != stop;
    } else if (p != stop) {
      open_line = true;
    }
    pos_ = std::size_t(stop - buffer_.get());
    if (stop != end) break;  // at the Ctrl-Z
  }
  if (indexing) index->counted_bytes = buffer_offset_ + pos_;
  return line_ends + (open_line ? 1 : 0);
}

bool TextReader::IndexHolds(const LineIndex& index) {
  struct stat info;
  return index.block_size == block_size_ && !index.line_ends_before.empty() && next_offset_ == 0 &&
         fd_ >= 0 && fstat(fd_, &info) == 0 && uint64_t(info.st_dev) == index.device &&
         uint64_t(info.st_ino) == index.inode && info.st_size >= 0 &&
         uint64_t(info.st_size) >= index.counted_bytes;
}

bool TextReader::IsFileOf(const LineIndex& index) const {
  struct stat info;
  return fd_ >= 0 && fstat(fd_, &info) == 0 && uint64_t(info.st_dev) == index.device &&
         uint64_t(info.st_ino) == index.inode && info.st_size >= 0 &&
         uint64_t(info.st_size) >= index.counted_bytes;
}

bool TextReader::StartAt(uint64_t offset) {
  pos_ = len_ = 0;
  buffer_offset_ = next_offset_ = offset;
  if (lseek(fd_, off_t(offset), SEEK_SET) >= 0) return true;
  if (error_ == 0) {
    os_error_ = errno;
    error_ = DosErrorFromErrno(errno, IoDirection::kRead);
  }
  physical_end_ = true;
  return false;
}

void TextReader::SeekLine(uint64_t number, const LineIndex& index) {
  if (number <= 1) return;
  uint64_t ends_to_skip = number - 1;
  if (IndexHolds(index)) {
    // The last block to begin before the line end that comes just before the
    // line; the first block begins before every line end.
    const std::vector<uint64_t>& ends = index.line_ends_before;
    std::size_t block =
        std::size_t(std::upper_bound(ends.begin(), ends.end(), number - 2) - ends.begin()) - 1;
    if (!StartAt(uint64_t(block) * block_size_)) return;
    ends_to_skip -= ends[block];
  }
  for (; ends_to_skip > 0 && !AtEnd(); --ends_to_skip) SkipRestOfLine();
}

}  // namespace rt
