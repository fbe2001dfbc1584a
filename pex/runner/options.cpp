/*
 * Turns the command line into an Options value in one pass from left to right. Reading stops at
 * "--", at a word that is no option, or at the end; the word found there is the plug-in and the
 * rest are its arguments, untouched. For each option the value is fetched first, from behind "="
 * or from the next word, then checked and stored. The first bad word ends the parse with a message
 * in `error` and no Options; on success `error` keeps what it held. Help and version return at
 * once, without a plug-in.
 */
#include "pex/runner/options.h"

#include <cerrno>
#include <cstdlib>

namespace pex {

const char kUsage[] =
    "usage: pexhost [OPTION...] PLUGIN [ARGUMENT...]\n"
    "  --line SETTING      caller's line: stdio (default), fd:N, a tty path, or none:\n"
    "                      no caller, output goes nowhere and no key comes (cron);\n"
    "                      options after commas: telnet, utf8, utf8=auto,\n"
    "                      stall=SECONDS\n"
    "  --system DIR        system directory (default: the current one)\n"
    "  --node N            node number (default 1)\n"
    "  --attributes WORD   caller's attribute word, decimal or 0x hex (default 2)\n"
    "  --param NAME=VALUE  named parameter, as often as needed\n"
    "  --screens DIR       screen file directory (default: the system directory)\n"
    "  --seed N            seed for the host's random numbers\n"
    "  --idle SECONDS      a silent caller counts as gone after this (default 300)\n"
    "  --record FILE       record every host call in FILE\n"
    "  --help, --version   this text; the version\n"
    "A PLUGIN named without a directory is looked for in the current directory,\n"
    "the system directory, then the installed plug-ins. Exit code 0, or 1 when the\n"
    "plug-in cannot be loaded or the caller hung up or fell silent; 2 bad usage.\n";

namespace {

// A whole unsigned number, decimal or 0x hexadecimal, at most `limit`.
std::optional<uint64_t> ParseUnsigned(const std::string& text, uint64_t limit) {
  // strtoull accepts a leading space or sign and negates without complaint:
  // "-18446744073709551615" would come out as 1. These starts are refused before it sees them.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return std::nullopt;
  // Overflow shows only in errno, which strtoull leaves alone on success, so an old value must be
  // cleared first.
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value > limit) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& words, std::string* error) {
  Options options;
  std::size_t i = 0;
  for (; i < words.size(); ++i) {
    std::string word = words[i];
    // "--" itself is dropped and the next word is the plug-in even with a dash in front. This test
    // must precede the next one, which would let "--" through as an option.
    if (word == "--") {
      ++i;
      break;
    }
    // An empty word or a lone "-" ends the options too and is taken as the plug-in's name.
    if (word.size() < 2 || word[0] != '-') break;
    if (word == "-h" || word == "--help") {
      options.help = true;
      return options;
    }
    if (word == "--version") {
      options.version = true;
      return options;
    }
    std::string value;
    bool has_value = false;
    // Only the first "=" splits the word: "--param=len=79" becomes "--param" with the value
    // "len=79".
    if (std::size_t equals = word.find('=');
        word.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = word.substr(equals + 1);
      word.resize(equals);
      has_value = true;
    }
    // Steps `i` onto the value's word, so the loop's own step then passes it; a value behind "="
    // uses up no word. The next word is taken whatever it looks like: "--record --node" records in
    // a file named "--node".
    auto take_value = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= words.size()) {
        *error = word + " needs a value";
        return false;
      }
      value = words[++i];
      return true;
    };
    if (word == "--line" || word == "--system" || word == "--node" || word == "--attributes" ||
        word == "--param" || word == "--screens" || word == "--seed" || word == "--idle" ||
        word == "--record") {
      if (!take_value()) return std::nullopt;
    } else {
      *error = "unknown option " + words[i];
      return std::nullopt;
    }
    if (word == "--line") {
      // An empty value is let through for --system, --screens and --record, where it equals the
      // default; a line has no such meaning for empty.
      if (value.empty()) {
        *error = "--line needs a setting";
        return std::nullopt;
      }
      options.line = value;
    } else if (word == "--system") {
      options.system_path = value;
    } else if (word == "--screens") {
      options.screens = value;
    } else if (word == "--record") {
      options.record = value;
    } else if (word == "--node") {
      auto number = ParseUnsigned(value, 65535);
      if (!number) {
        *error = "--node takes a number from 0 to 65535, not \"" + value + "\"";
        return std::nullopt;
      }
      options.node = uint16_t(*number);
    } else if (word == "--attributes") {
      auto number = ParseUnsigned(value, 0xFFFFFFFFu);
      if (!number) {
        *error = "--attributes takes a 32-bit word, not \"" + value + "\"";
        return std::nullopt;
      }
      options.attributes = uint32_t(*number);
    } else if (word == "--seed") {
      auto number = ParseUnsigned(value, 0xFFFFFFFFu);
      if (!number) {
        *error = "--seed takes a 32-bit number, not \"" + value + "\"";
        return std::nullopt;
      }
      options.seed = uint32_t(*number);
    } else if (word == "--idle") {
      auto number = ParseUnsigned(value, 24 * 3600);
      if (!number || *number == 0) {
        *error = "--idle takes seconds from 1 to 86400, not \"" + value + "\"";
        return std::nullopt;
      }
      options.idle_seconds = int(*number);
    } else if (word == "--param") {
      std::size_t equals = value.find('=');
      // The name must not be empty but the value may be: "x=" gives "x" and "". Repeated names are
      // all kept, in order.
      if (equals == 0 || equals == std::string::npos) {
        *error = "--param takes NAME=VALUE, not \"" + value + "\"";
        return std::nullopt;
      }
      options.parameters.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
  }
  // Also reached when "--" was the last word.
  if (i >= words.size()) {
    *error = "no plug-in file given";
    return std::nullopt;
  }
  options.plugin = words[i];
  options.arguments.assign(words.begin() + std::ptrdiff_t(i) + 1, words.end());
  return options;
}

}  // namespace pex
