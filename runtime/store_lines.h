#pragma once
// The store's lines as the pickers number them, byte by byte, for tools that
// must copy or drop whole lines exactly as they stand in the file. Pure: no
// OS calls.
//
// A CR ends a line and one LF right after it belongs to that line's end; an
// LF alone is text; a Ctrl-Z ends the store, and neither it nor anything
// after it belongs to a line; a last line without a line end counts.

#include <cstdint>

namespace rt {

class StoreLineSplitter {
 public:
  // The number (from 1) of the line that `byte`, the next byte of the file,
  // belongs to, its text or its line end; 0 from the ending Ctrl-Z on.
  uint64_t Take(uint8_t byte);
  // The lines met so far; at the end of the file, the store's line count.
  uint64_t lines() const { return lines_; }

 private:
  uint64_t lines_ = 0;
  bool at_line_start_ = true;
  bool after_cr_ = false;
  bool ended_ = false;
};

}  // namespace rt
