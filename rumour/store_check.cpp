/*
 * Finds store lines that break the writers' rules. Take passes each byte to the splitter, whose
 * line number tells when a new line starts, and gathers findings in line_; EndLine judges them and
 * keeps the bad ones. The state lasts between calls, so bytes may come in pieces, but Finish must
 * follow the last piece to close an open line.
 */
#include "rumour/store_check.h"

#include "runtime/text_file.h"

namespace rumour {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
static_assert(sizeof kHexDigits == 17);

bool IsControl(uint8_t byte) {
  return byte < 0x20 || byte == 0x7f;
}

bool IsBad(const BadStoreLine& line) {
  return line.nul || line.control != 0 || line.too_long || line.no_line_end;
}

}  // namespace

std::string DescribeBadLine(const BadStoreLine& line) {
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (line.nul) add("a NUL byte");
  if (line.control != 0) {
    add(std::string("control byte 0x") + kHexDigits[line.control >> 4] +
        kHexDigits[line.control & 15]);
  }
  if (line.too_long) {
    add(std::to_string(line.length) + " characters, more than a writer writes (" +
        std::to_string(rt::kMaxLineLength) + ")");
  }
  if (line.no_line_end) add("no CR LF at its end");
  return text;
}

void StoreChecker::EndLine(bool with_crlf) {
  // With no line open there is nothing to judge, so an end right after CR LF adds no second entry.
  if (current_ == 0) return;
  line_.no_line_end = !with_crlf;
  line_.too_long = line_.length > rt::kMaxLineLength;
  if (IsBad(line_)) bad_.push_back(line_);
  current_ = 0;
}

void StoreChecker::Take(std::string_view bytes) {
  for (char c : bytes) {
    if (finished_) return;
    const uint8_t byte = uint8_t(c);
    const uint64_t number = splitter_.Take(byte);
    if (number == 0) {
      // The ending Ctrl-Z: the line before it ends there.
      EndLine(false);
      finished_ = true;
      return;
    }
    if (number != current_) {
      // A CR alone ended the line before.
      EndLine(false);
      current_ = number;
      line_ = BadStoreLine{};
      line_.number = number;
      after_cr_ = false;
    }
    if (after_cr_ && byte == '\n') {
      after_cr_ = false;
      EndLine(true);
      continue;
    }
    // The LF may come only with the next Take, so the CR is remembered in a member; it does not
    // count towards the length.
    if (byte == '\r') {
      after_cr_ = true;
      continue;
    }
    ++line_.length;
    if (byte == 0) {
      // NUL has its own flag because a control value of 0 means none was found.
      line_.nul = true;
    } else if (IsControl(byte) && line_.control == 0) {
      line_.control = byte;
    }
  }
}

void StoreChecker::Finish() {
  if (!finished_) EndLine(false);
  finished_ = true;
}

}  // namespace rumour
