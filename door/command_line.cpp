#include "door/command_line.h"

#include <algorithm>

#include "runtime/number.h"

namespace door {

namespace {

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
  if (!word.empty() && (word.front() == ':' || word.front() == '=')) word.remove_prefix(1);
  return word;
}

constexpr int16_t kMostPort = 4;
constexpr int kMostIdleMinutes = 1440;

}  // namespace

bool IsHelpWord(std::string_view word) {
  return word == "?" || word == "-?" || word == "/?" || word == "--help" || word == "-h";
}

std::optional<int16_t> ParseIdleMinutes(std::string_view text) {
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
  int16_t node = rt::NumberOrZero(first);
  if (first == "!") {
    node = 1;
    line.test_mode = true;
  }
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
        return line;
      }
      line.port_given = true;
      line.local = n == 0;
      line.port = n == 0 ? int16_t(0) : int16_t(n - 1);
    } else if (letter == 'N') {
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
  if (line.node > kMostNode || line.node < 1) line.fault = CommandLineFault::kInvalidNode;
  return line;
}

}  // namespace door
