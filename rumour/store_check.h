#pragma once
// What `vivazu --check` finds in the store: its lines as the pickers number
// them, and each line no writer of the store can have written whole (the
// marks a torn or lost write leaves). Pure: no OS calls.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/store_lines.h"

namespace rumour {

// A line that no writer writes: every writer puts 1 to 255 printable bytes
// (20h to FEh but 7Fh; FFh too from --add) and CR LF.
struct BadStoreLine {
  uint64_t number = 0;
  bool nul = false;          // holds a NUL byte (a hole a lost write leaves)
  uint8_t control = 0;       // the first other control byte it holds, or 0
  std::size_t length = 0;    // its length in bytes, without its end
  bool too_long = false;     // longer than any writer writes
  bool no_line_end = false;  // does not end in CR LF
};

// What each bad line is, for the sysop ("a NUL byte; 312 characters...").
std::string DescribeBadLine(const BadStoreLine& line);

class StoreChecker {
 public:
  // The store's next bytes.
  void Take(std::string_view bytes);
  // At the end of the file: the last line's end is known.
  void Finish();

  uint64_t lines() const { return splitter_.lines(); }
  const std::vector<BadStoreLine>& bad_lines() const { return bad_; }

 private:
  void EndLine(bool with_crlf);

  rt::StoreLineSplitter splitter_;
  uint64_t current_ = 0;  // the line being read, 0 before the first
  BadStoreLine line_;     // what is known of it
  bool after_cr_ = false;
  bool finished_ = false;
  std::vector<BadStoreLine> bad_;
};

}  // namespace rumour
