#pragma once
// The door's command line read into a value: the forms start-up knows, in
// the order and with the defaults start-up applies, and the two faults that
// end the door. Nothing here ends the process or shows anything.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace door {

// The highest node number the door runs as.
inline constexpr int16_t kMostNode = 255;

enum class CommandLineFault : uint8_t {
  kNone,
  kInvalidComPort,  // a "/P" value outside 0 to 4
  kInvalidNode,     // a node outside 1 to 255
};

struct CommandLine {
  bool help = false;       // a help word (IsHelpWord) first; nothing else is read
  bool test_mode = false;  // "!" as the first word
  // 1 to 255 unless the node is the fault; 1 when none is given.
  int16_t node = 1;
  // A node came from the command line (the first word or "/N" read as a
  // number other than 0); otherwise a board's drop file may name it.
  bool node_given = false;
  // The last "/N" said "auto" (any case): start-up takes the lowest node
  // that no running door has; `node` is then 1 and not given.
  bool node_auto = false;
  bool port_given = false;    // a "/P" option
  int16_t port = 0;           // with port_given: the FOSSIL port, 0 is COM1
  bool local = false;         // with port_given: "/P" 0, no serial line
  std::string drop_path;      // empty, or ending in a separator
  bool no_timer = false;      // the word "T"
  bool use_25_lines = false;  // the word "24" or "25"
  // "/I:<minutes>": the inactivity limit, 0 for none; the last valid one.
  std::optional<int16_t> idle_minutes;
  CommandLineFault fault = CommandLineFault::kNone;

  bool operator==(const CommandLine&) const = default;
};

// "?", "-?", "/?", "--help" or "-h": the first word that asks for the help
// screen.
bool IsHelpWord(std::string_view word);

// An inactivity limit as the command line or MURMEL_IDLE gives it: whole
// minutes from 0 (no limit) to 1440; nothing for any other text, which
// leaves the limit as it was.
std::optional<int16_t> ParseIdleMinutes(std::string_view text);

// True when some word, after one leading "-" or "/", equals `word` without
// regard to case.
bool HasOptionWord(const std::vector<std::string>& words, std::string_view word);

// Reads the words DOS passed (without the program name).
CommandLine ParseCommandLine(const std::vector<std::string>& words);

// The sysop's console commands, which run instead of the door:
//   --nodes                 list the nodes that doors run on
//   --attach N [--force]    attach to node N (--force takes it over)
struct ConsoleCommand {
  enum class Kind : uint8_t { kNone, kNodes, kAttach, kBad };
  Kind kind = Kind::kNone;
  int16_t node = 0;
  bool force = false;
  std::string error;  // with kBad: what is wrong
  bool operator==(const ConsoleCommand&) const = default;
};
// kNone unless the first word is --nodes or --attach.
ConsoleCommand ParseConsoleCommand(const std::vector<std::string>& words);

}  // namespace door
