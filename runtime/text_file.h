#pragma once
// Reading DOS text files by the store's line rules: CR ends a line and one LF
// after it is skipped, an LF alone is text, Ctrl-Z ends the file, at most 255
// characters of a line are kept and the rest of the line is skipped, a last
// line without CR LF counts.
//
// The file is read a block at a time (256 KiB unless a test asks for less) and
// scanned with memchr and a vector count, so a store of millions of lines is
// counted at memory speed. While counting from the start, the reader notes
// how many line ends come before every block; with that index a later reader
// of the same file starts at the block that holds a line instead of reading
// the file up to it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

inline constexpr std::size_t kMaxLineLength = 255;
inline constexpr char kCtrlZ = 0x1a;

// Where each block of a counted file begins among its lines.
struct LineIndex {
  std::size_t block_size = 0;
  // By block: the line ends (CRs) before the block's first byte.
  std::vector<uint64_t> line_ends_before;
  // The file counted, and how far its lines went (up to the Ctrl-Z or the
  // end): the index holds only for that file while it is at least that long.
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t counted_bytes = 0;
};

class TextReader {
 public:
  static constexpr std::size_t kDefaultBlockSize = std::size_t(256) * 1024;

  // `block_size` is the size of every read and the step of the line index.
  explicit TextReader(std::size_t block_size = kDefaultBlockSize);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  enum class Lock {
    kNone,
    kShared,  // flock(LOCK_SH) while open: appends under LOCK_EX wait for us
  };
  // Opens a DOS path for reading, with a shared lock when asked (waiting for
  // a writer's exclusive lock to go). Returns 0 or the DOS error number.
  int Open(std::string_view dos_path, Lock lock = Lock::kNone);
  // The errno behind the last Open's failure; 0 when the run time refused
  // the file (not a regular file, a planted link) or the open succeeded.
  int open_os_error() const { return open_os_error_; }
  // Closes the file (and so drops its lock); returns 0 or the DOS error number.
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

  // Reads on to the end, counting the lines as ReadLine would read them
  // until AtEnd. Counting from the start of the file fills `index` (when
  // given) for SeekLine; otherwise `index` is left empty.
  uint64_t CountLines(LineIndex* index = nullptr);
  // Skips to the start of line `number` (from 1) of a reader that has read
  // nothing yet; past the last line it is at the end. When `index` belongs to
  // this file, reading starts at the block that holds the line; otherwise
  // the lines before it are read as ReadLine reads them.
  void SeekLine(uint64_t number, const LineIndex& index);

  // True when the open file is the one `index` was counted on, not another
  // that has taken its name since (a rewrite of the store), and no shorter
  // than it was counted (a file cut in place has other lines).
  bool IsFileOf(const LineIndex& index) const;

  // The first I/O error met while reading, as a DOS error number, or 0.
  int error() const { return error_; }
  // The errno behind error(), or behind a failed Close() when reading went
  // well; 0 when there was none.
  int os_error() const { return os_error_; }

 private:
  bool Fill();
  std::optional<uint8_t> Peek();
  bool ConsumeLine(std::string* line);
  void SkipRestOfLine();
  bool StartAt(uint64_t offset);
  bool IndexHolds(const LineIndex& index);

  struct FreeBuffer {
    void operator()(uint8_t* buffer) const;
  };

  std::size_t block_size_;
  std::unique_ptr<uint8_t[], FreeBuffer> buffer_;
  int fd_ = -1;
  int error_ = 0;
  int os_error_ = 0;
  int open_os_error_ = 0;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  uint64_t buffer_offset_ = 0;  // of buffer_[0] in the file
  uint64_t next_offset_ = 0;    // of the next read
  bool physical_end_ = false;
};

}  // namespace rt
