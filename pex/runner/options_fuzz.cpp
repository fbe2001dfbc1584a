// pexhost's command line from any words (NUL-separated): either options or
// a message, never both; options written back out as words read back the
// same; the plug-in's arguments are the words after the plug-in, unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pex/runner/options.h"

namespace {

// Builds a command line that must parse back to the same options. Empty directories and an empty
// record name can be written as they are, because the parser accepts an empty word as their value.
std::vector<std::string> AsWords(const pex::Options& options) {
  std::vector<std::string> words = {"--line",       options.line,
                                    "--system",     options.system_path,
                                    "--node",       std::to_string(options.node),
                                    "--attributes", std::to_string(options.attributes),
                                    "--screens",    options.screens,
                                    "--idle",       std::to_string(options.idle_seconds),
                                    "--record",     options.record};
  // An unset seed has to be left out: no value of --seed stands for "none", and an empty one is
  // refused.
  if (options.seed) {
    words.push_back("--seed");
    words.push_back(std::to_string(*options.seed));
  }
  // The one-word form is split at its first "=" and the value again at its first, so a value
  // holding "=" survives; a name holding one would not, which the parser rules out.
  for (const auto& [name, value] : options.parameters)
    words.push_back("--param=" + name + "=" + value);
  // Keeps a plug-in name that starts with a dash from being read as an option.
  words.push_back("--");
  words.push_back(options.plugin);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  return words;
}

// Covers every field of Options. A new field needs a place here and in AsWords, or a loss on the
// way back goes unnoticed.
bool Same(const pex::Options& a, const pex::Options& b) {
  return a.plugin == b.plugin && a.arguments == b.arguments && a.line == b.line &&
         a.system_path == b.system_path && a.node == b.node && a.attributes == b.attributes &&
         a.parameters == b.parameters && a.screens == b.screens && a.seed == b.seed &&
         a.idle_seconds == b.idle_seconds && a.record == b.record && a.help == b.help &&
         a.version == b.version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;
  // Starting with one empty word keeps back() valid; n NUL bytes then give n + 1 words, some of
  // them perhaps empty.
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += char(data[i]);
    }
  }
  std::string error;
  auto options = pex::ParseOptions(words, &error);
  if (!options) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (!error.empty()) __builtin_trap();
  // Both end the parse early with no plug-in set, so the checks below would not hold for them.
  if (options->help || options->version) return 0;
  if (options->line.empty() || options->idle_seconds < 1 || options->idle_seconds > 86400) {
    __builtin_trap();
  }
  for (const auto& parameter : options->parameters) {
    if (parameter.first.empty() || parameter.first.find('=') != std::string::npos) __builtin_trap();
  }
  // The plug-in's arguments are the input's last words, as they were.
  if (options->arguments.size() >= words.size() ||
      !std::equal(options->arguments.rbegin(), options->arguments.rend(), words.rbegin()) ||
      words[words.size() - options->arguments.size() - 1] != options->plugin) {
    __builtin_trap();
  }
  std::string again_error;
  auto again = pex::ParseOptions(AsWords(*options), &again_error);
  if (!again || !Same(*options, *again)) __builtin_trap();
  return 0;
}
