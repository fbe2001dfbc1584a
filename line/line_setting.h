#pragma once
// The caller's-line setting as the sysop writes it (FOSSIL_COM<n> for the
// door, --line for pexhost), read in one place. Pure: no OS calls.
//
//   KIND[,OPTION...]
//
// Kinds:
//   /dev/ttyS0 (a path)  a serial tty in raw mode, speed kept; carrier is DCD
//   fd:N                 an inherited descriptor (socket, pty, pipe), N >= 0
//   stdio                read fd 0, write fd 1
//   none                 no caller: output goes nowhere, no key ever comes,
//                        the carrier holds (a plug-in run from cron)
//   door32               the descriptor DOOR32.SYS hands over, with the telnet
//                        handling its comm type asks for (2: telnet, already
//                        negotiated by the board); lets the sysop add options
//                        to the board's own line
//
// Options (after the kind, comma-separated, each at most once):
//   telnet        fd:/stdio only: a raw telnet socket. The door speaks first
//                 and negotiates character mode; commands are taken out of
//                 the input, 0xFF doubled going out.
//   negotiated    with telnet: the board has already negotiated with the
//                 client, so the door sends no negotiation of its own.
//   utf8          the caller's terminal speaks UTF-8: CP437 going out becomes
//                 UTF-8, UTF-8 coming in becomes CP437.
//   utf8=auto     the line asks the caller's terminal at the start of the call
//                 (terminal_probe.h) and speaks UTF-8 when it answers as a
//                 UTF-8 terminal, CP437 otherwise.
//   stall=S       output that has not moved for S seconds (1..86400) counts as
//                 a lost carrier; 0 never. Default 60.
//
// A path holding a comma cannot be named: what follows the first comma is
// always options.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace line {

enum class LineKind : uint8_t { kDevice, kDescriptor, kStdio, kNone, kDoor32 };

enum class TelnetMode : uint8_t {
  kOff,
  kNegotiate,   // the door negotiates character mode first
  kNegotiated,  // the board already did: filter only, send nothing of our own
};

enum class Utf8Mode : uint8_t {
  kOff,   // CP437 bytes as they are
  kOn,    // the caller's terminal is UTF-8
  kAuto,  // the terminal is asked at the start of the call
};

inline constexpr int kDefaultStallSeconds = 60;
inline constexpr int kMaxStallSeconds = 86400;

struct LineSetting {
  LineKind kind = LineKind::kNone;
  int descriptor = -1;  // kDescriptor
  std::string path;     // kDevice
  TelnetMode telnet = TelnetMode::kOff;
  Utf8Mode utf8 = Utf8Mode::kOff;
  int stall_seconds = kDefaultStallSeconds;  // 0: output never counts as stuck

  bool operator==(const LineSetting&) const = default;
};

// The setting `text` names, or nothing with a message in `error`.
std::optional<LineSetting> ParseLineSetting(std::string_view text, std::string* error);

// The text that parses back to `setting` (the canonical form: options in a
// fixed order, the default stall left out).
std::string FormatLineSetting(const LineSetting& setting);

// What a board's drop file gives as the caller's line: DOOR32.SYS's comm
// handle as an inherited descriptor, telnet (already negotiated) for comm
// type 2; or, for a board that runs the door with the caller on standard
// input and output (a pseudo-terminal), that line, with no telnet of ours.
struct InheritedHandle {
  int descriptor = -1;
  bool telnet = false;
  bool standard_io = false;  // the caller is on standard input and output

  bool operator==(const InheritedHandle&) const = default;
};

// The setting a port's line is opened with: the sysop's explicit setting
// when there is one (always wins; `door32` in it takes the inherited line),
// else the inherited handle, else `fallback` (the port's default device).
// Nothing, with a message, when the explicit text is bad or names door32
// without a handle.
std::optional<LineSetting> ChooseLineSetting(std::optional<std::string_view> explicit_text,
                                             std::optional<InheritedHandle> inherited,
                                             std::string_view fallback, std::string* error);

}  // namespace line
