/*
 * Turns the words of the command line into plain values, leaving it to the caller to act on faults
 * and commands. ParseCommandLine reads the first word as a help word, a node or "!", looks for the
 * bare words anywhere, and then applies the options from left to right, so that a later one
 * overrides an earlier one. ParseConsoleCommand is a separate reading of the same kind of word
 * list and answers kNone when the list is not a console command.
 */
#include "door/command_line.h"

#include <algorithm>

#include "runtime/number.h"

namespace door {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool IsSwitch(char c) {
  return c == '-' || c == '/';
}

bool EqualsWithoutCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

// The value of "/X:value", "/X=value" or "/Xvalue".
std::string_view OptionValue(std::string_view word) {
  word.remove_prefix(std::min<std::size_t>(2, word.size()));
  // Only one separator is dropped: "/D:C:\BBS" gives "C:\BBS", with its own colon kept.
  if (!word.empty() && (word.front() == ':' || word.front() == '=')) word.remove_prefix(1);
  return word;
}

// Ports are counted from 1 here, with 0 for local, while CommandLine::port counts from 0: "/P:4"
// is stored as 3.
constexpr int16_t kMostPort = 4;
constexpr int kMostIdleMinutes = 1440;

}  // namespace

bool IsHelpWord(std::string_view word) {
  return word == "?" || word == "-?" || word == "/?" || word == "--help" || word == "-h";
}

std::optional<int16_t> ParseIdleMinutes(std::string_view text) {
  // Four digits are at most 9999, so the sum cannot overflow before it is compared with the limit.
  // Leading zeros count as digits: "0012" is 12, "00012" is refused.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int minutes = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    minutes = minutes * 10 + (c - '0');
  }
  if (minutes > kMostIdleMinutes) return std::nullopt;
  return int16_t(minutes);
}

bool HasOptionWord(const std::vector<std::string>& words, std::string_view word) {
  return std::any_of(words.begin(), words.end(), [word](std::string_view parameter) {
    if (!parameter.empty() && IsSwitch(parameter.front())) parameter.remove_prefix(1);
    return EqualsWithoutCase(parameter, word);
  });
}

CommandLine ParseCommandLine(const std::vector<std::string>& words) {
  CommandLine line;
  const std::string_view first = words.empty() ? std::string_view() : words.front();
  if (IsHelpWord(first)) {
    line.help = true;
    return line;
  }
  // 0 stands for no node from here on, whether the word is missing, is no number or is a plain 0.
  int16_t node = rt::NumberOrZero(first);
  if (first == "!") {
    node = 1;
    line.test_mode = true;
  }
  // These searches include the first word, so "24" alone selects both node 24 and the 25-line
  // screen.
  line.no_timer = HasOptionWord(words, "T");
  line.use_25_lines = HasOptionWord(words, "24") || HasOptionWord(words, "25");

  for (std::string_view word : words) {
    if (word.size() < 2 || !IsSwitch(word[0])) continue;
    const char letter = Upper(word[1]);
    const std::string_view value = OptionValue(word);
    if (letter == 'P') {
      const int16_t n = rt::NumberOrZero(value);
      // The first value out of range ends the door where it stands.
      if (n > kMostPort || n < 0) {
        line.fault = CommandLineFault::kInvalidComPort;
        // Returns before the node is stored, so it still has its default of 1 and a bad node is
        // not reported as well.
        return line;
      }
      line.port_given = true;
      line.local = n == 0;
      line.port = n == 0 ? int16_t(0) : int16_t(n - 1);
    } else if (letter == 'N') {
      line.node_auto = EqualsWithoutCase(value, "auto");
      // "auto" is not a number and gives 0, which also cancels a node named earlier: "3 /N:auto"
      // ends with node 1, not given.
      node = rt::NumberOrZero(value);
    } else if (letter == 'I') {
      if (const std::optional<int16_t> minutes = ParseIdleMinutes(value)) {
        line.idle_minutes = minutes;
      }
    } else if (letter == 'D') {
      line.drop_path = value;
      if (line.drop_path.empty() ||
          (line.drop_path.back() != '\\' && line.drop_path.back() != '/')) {
        line.drop_path += '\\';
      }
    }
  }

  line.node_given = node != 0;
  line.node = node == 0 ? int16_t(1) : node;
  // Only the node left after the last option is checked, so "/N:300 /N:2" has no fault.
  if (line.node > kMostNode || line.node < 1) line.fault = CommandLineFault::kInvalidNode;
  return line;
}

ConsoleCommand ParseConsoleCommand(const std::vector<std::string>& words) {
  ConsoleCommand command;
  if (words.empty()) return command;
  auto bad = [&command](std::string error) {
    command.kind = ConsoleCommand::Kind::kBad;
    command.error = std::move(error);
    return command;
  };
  if (words[0] == "--nodes") {
    if (words.size() > 1) return bad("--nodes takes no more words");
    command.kind = ConsoleCommand::Kind::kNodes;
    return command;
  }
  if (words[0] != "--attach") return command;
  std::optional<int16_t> node;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--force") {
      command.force = true;
      continue;
    }
    // The limit of three digits keeps std::stoi from throwing on a huge number. A sign is no
    // digit, so "-1" gets the usage text and not the range message.
    const bool digits = !word.empty() && word.size() <= 3 &&
                        word.find_first_not_of("0123456789") == std::string::npos;
    // `node` is already set when a second number comes, which makes "--attach 1 2" an error, while
    // --force may stand before or after the number.
    if (!digits || node) return bad("usage: --attach <node> [--force]");
    const int value = std::stoi(word);
    if (value < 1 || value > kMostNode) {
      return bad("node " + word + " is outside 1 to " + std::to_string(kMostNode));
    }
    node = int16_t(value);
  }
  if (!node) return bad("usage: --attach <node> [--force]");
  command.kind = ConsoleCommand::Kind::kAttach;
  command.node = *node;
  return command;
}

}  // namespace door
