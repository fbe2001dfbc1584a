#include "door/board_drop_files.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <optional>

namespace door {

namespace {

constexpr char kCtrlZ = 0x1a;

// The most lines either file has that the door reads.
constexpr int kLinesRead = 19;
static_assert(Door32SysLines::kNode <= kLinesRead && DoorSysLines::kMinutesLeft <= kLinesRead &&
              DorinfoLines::kMinutesLeft <= kLinesRead);

// The first kLinesRead lines of a drop file. A line ends at CR LF, LF or a
// lone CR (boards on Linux write LF, DOS ones CR LF); a Ctrl-Z ends the file.
// Lines the file does not have stay empty.
using Lines = std::array<std::string_view, kLinesRead + 1>;  // [0] unused

Lines SplitLines(std::string_view bytes) {
  if (const std::size_t end = bytes.find(kCtrlZ); end != std::string_view::npos) {
    bytes = bytes.substr(0, end);
  }
  Lines lines{};
  for (std::size_t number = 1; number <= kLinesRead && !bytes.empty(); ++number) {
    const std::size_t end = bytes.find_first_of("\r\n");
    lines[number] = bytes.substr(0, end);
    if (end == std::string_view::npos) break;
    const std::size_t next = bytes.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    bytes.remove_prefix(next);
  }
  return lines;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A whole number of decimal digits with blanks around it, a larger one
// taken as `most`; anything else (a sign, letters, nothing) is not a number.
std::optional<uint32_t> Whole(std::string_view text, uint32_t most) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<uint64_t>(value * 10 + uint64_t(c - '0'), uint64_t(most) + 1);
  }
  return uint32_t(std::min<uint64_t>(value, most));
}

// A count the record holds in 16 bits: 0 when the line is no number.
uint16_t Count(std::string_view text, uint16_t most = UINT16_MAX) {
  return uint16_t(Whole(text, most).value_or(0));
}

// "COMn" or "COMn:", any case, n from 0 to 255; nothing for any other text.
std::optional<int> ComPort(std::string_view text) {
  text = Trimmed(text);
  if (text.size() < 4) return std::nullopt;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  if (upper(text[0]) != 'C' || upper(text[1]) != 'O' || upper(text[2]) != 'M') {
    return std::nullopt;
  }
  text.remove_prefix(3);
  if (text.back() == ':') text.remove_suffix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9' || text.back() < '0' ||
      text.back() > '9') {
    return std::nullopt;
  }
  const std::optional<uint32_t> n = Whole(text, 256);
  if (!n.has_value() || *n > 255) return std::nullopt;
  return int(*n);
}

void SetCommonFields(BoardCall& call, std::string_view name, std::string_view location,
                     std::string_view baud, std::string_view security,
                     std::string_view minutes_left) {
  // The record's setters cut the texts to its fields (name 35, location 25).
  call.record.SetUserName(Trimmed(name));
  call.record.SetUserLocation(Trimmed(location));
  call.record.SetBaud(call.line == CallLine::kLocal ? 0 : Count(baud));
  call.record.SetSecurityLevel(Count(security));
  call.record.SetMinutesLeft(Count(minutes_left, kMostMinutesLeft));
}

}  // namespace

BoardCall ReadDoor32Sys(std::string_view bytes) {
  using L = Door32SysLines;
  const Lines lines = SplitLines(bytes);
  BoardCall call;
  // Only the three types the layout names: anything else is no line this
  // door can speak, never a local call.
  switch (Whole(lines[L::kCommType], UINT16_MAX).value_or(UINT16_MAX)) {
    case 0:
      call.line = CallLine::kLocal;
      break;
    case 1:
      call.line = CallLine::kSerial;
      break;
    case 2:
      call.line = CallLine::kTelnet;
      break;
    default:
      call.line = CallLine::kUnknown;
      break;
  }
  if (call.line != CallLine::kLocal) {
    // A handle too large for a descriptor is as good as none.
    const std::optional<uint32_t> handle = Whole(lines[L::kHandle], uint32_t(INT_MAX) + 1);
    if (handle.has_value() && *handle <= uint32_t(INT_MAX)) call.handle = int(*handle);
  }
  // The real name is the one the board knows the caller by; a board that
  // keeps only aliases leaves it empty.
  std::string_view name = Trimmed(lines[L::kRealName]);
  if (name.empty()) name = lines[L::kAlias];
  SetCommonFields(call, name, {}, lines[L::kBaud], lines[L::kSecurity], lines[L::kMinutesLeft]);
  call.node = Count(lines[L::kNode]);
  return call;
}

BoardCall ReadDoorSys(std::string_view bytes) {
  using L = DoorSysLines;
  const Lines lines = SplitLines(bytes);
  BoardCall call;
  // A port line that names no port means COM1, as a DORINFO file's does.
  call.com_port = ComPort(lines[L::kPort]).value_or(1);
  call.line = call.com_port == 0 ? CallLine::kLocal : CallLine::kSerial;
  SetCommonFields(call, lines[L::kName], lines[L::kLocation], lines[L::kBaud], lines[L::kSecurity],
                  lines[L::kMinutesLeft]);
  call.node = Count(lines[L::kNode]);
  return call;
}

std::string DorinfoName(int node) {
  return "DORINFO" + std::to_string(node) + ".DEF";
}

BoardCall ReadDorinfoDef(std::string_view bytes) {
  using L = DorinfoLines;
  const Lines lines = SplitLines(bytes);
  BoardCall call;
  const std::string_view port = Trimmed(lines[L::kPort]);
  call.com_port = 1;
  if (port.size() == 4 && port.compare(0, 3, "COM") == 0 && port[3] >= '0' && port[3] <= '9') {
    call.com_port = port[3] - '0';
  }
  call.line = call.com_port == 0 ? CallLine::kLocal : CallLine::kSerial;
  // The first and last name on lines of their own; a board that writes the
  // whole name on the first line, and maybe again on the second, gives it
  // once.
  const std::string_view first = Trimmed(lines[L::kFirstName]);
  const std::string_view last = Trimmed(lines[L::kLastName]);
  std::string name(first);
  const bool last_in_first =
      first.size() >= last.size() &&
      first.compare(first.size() - last.size(), last.size(), last) == 0 &&
      (first.size() == last.size() || first[first.size() - last.size() - 1] == ' ');
  if (!last.empty() && !last_in_first) name += (name.empty() ? "" : " ") + std::string(last);
  // The rate line reads "38400 BAUD,N,8,1" or only the number.
  std::string_view baud = Trimmed(lines[L::kBaud]);
  baud = baud.substr(0, baud.find_first_not_of("0123456789"));
  SetCommonFields(call, name, lines[L::kLocation], baud, lines[L::kSecurity],
                  lines[L::kMinutesLeft]);
  return call;
}

}  // namespace door
