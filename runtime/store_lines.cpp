/*
 * Numbers the store's bytes one at a time. A CR's flag outlives it by one byte, so an LF right
 * behind gets the same number.
 */
#include "runtime/store_lines.h"

#include "runtime/text_file.h"

namespace rt {

uint64_t StoreLineSplitter::Take(uint8_t byte) {
  if (ended_ || byte == uint8_t(kCtrlZ)) {
    ended_ = true;
    return 0;
  }
  if (after_cr_) {
    after_cr_ = false;
    if (byte == '\n') return lines_;
  }
  if (at_line_start_) {
    ++lines_;
    at_line_start_ = false;
  }
  if (byte == '\r') {
    after_cr_ = true;
    at_line_start_ = true;
  }
  return lines_;
}

}  // namespace rt
