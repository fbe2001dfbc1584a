#pragma once
// Rules shared by the fuzz targets of the board drop-file readers.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "door/board_drop_files.h"
#include "door/door.h"
#include "runtime/fuzz_support.h"

namespace door::fuzz {

using rt::fuzz::Check;

// Only the record's fields the readers set carry anything: the bytes of
// every other offset, and those behind a text's last character, are zero.
inline void CheckRecordFields(const ExitInfoRecord& record) {
  using R = ExitInfoRecord;
  const uint8_t* bytes = record.data();
  Check(bytes[R::kUserNameOffset] <= R::kUserNameMax);
  Check(bytes[R::kUserLocationOffset] <= R::kUserLocationMax);
  const std::size_t name_end = R::kUserNameOffset + 1 + bytes[R::kUserNameOffset];
  const std::size_t location_end = R::kUserLocationOffset + 1 + bytes[R::kUserLocationOffset];
  for (std::size_t i = 0; i < R::kSize; ++i) {
    const bool in_field = i < R::kBaudOffset + 2 || (i >= R::kUserNameOffset && i < name_end) ||
                          (i >= R::kUserLocationOffset && i < location_end) ||
                          (i >= R::kSecurityLevelOffset && i < R::kSecurityLevelOffset + 2) ||
                          (i >= R::kMinutesLeftOffset && i < R::kMinutesLeftOffset + 2);
    if (!in_field) Check(bytes[i] == 0);
  }
  Check(record.MinutesLeft() <= kMostMinutesLeft);
  // Texts carry no line ends and no blanks around them.
  for (const std::string& text : {record.UserName(), record.UserLocation()}) {
    Check(text.find_first_of("\r\n\x1a") == std::string::npos);
    if (!text.empty()) Check(text.front() != ' ' && text.front() != '\t');
  }
}

inline void CheckSameCall(const BoardCall& a, const BoardCall& b) {
  Check(a.line == b.line && a.com_port == b.com_port && a.handle == b.handle && a.node == b.node);
  Check(std::memcmp(a.record.data(), b.record.data(), ExitInfoRecord::kSize) == 0);
}

// The bytes up to the first Ctrl-Z with each line end (CR LF, CR or LF) as
// one LF.
inline std::string WithLfEnds(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0x1a; ++i) {
    if (bytes[i] == '\r') {
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      out += '\n';
    } else {
      out += bytes[i];
    }
  }
  return out;
}

inline std::string WithCrLfEnds(std::string_view lf_text) {
  std::string out;
  for (char c : lf_text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The first `count` lines of LF-ended text, each ended, with empty lines
// for those the text does not have; nothing after them.
inline std::string FirstLines(std::string_view lf_text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::size_t end = lf_text.find('\n');
    out += std::string(lf_text.substr(0, end)) + '\n';
    lf_text.remove_prefix(end == std::string_view::npos ? lf_text.size() : end + 1);
  }
  return out;
}

}  // namespace door::fuzz
