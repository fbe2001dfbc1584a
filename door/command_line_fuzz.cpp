// Reads arbitrary words as the door's command line (a NUL or a blank ends a
// word). Beyond returning without ending the process: a line without fault
// has a node of 1 to 255 and a port of 0 to 3 (0 when local), a drop path
// is empty or ends in a separator, the help screen reads nothing else, and
// a word that names no option changes nothing when added at the end, while
// "/N:7" added at the end makes the node 7 and "/N:auto" the free one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "runtime/fuzz_support.h"

namespace {

using rt::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0 || data[i] == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += char(data[i]);
    }
  }
  const door::CommandLine line = door::ParseCommandLine(words);

  const std::string first = words.empty() ? "" : words.front();
  Check(line.help ==
        (first == "?" || first == "-?" || first == "/?" || first == "--help" || first == "-h"));
  if (line.help) {
    Check(line == door::CommandLine{.help = true});
    return 0;
  }
  Check(line.test_mode == (first == "!"));
  Check(line.no_timer == door::HasOptionWord(words, "t"));
  if (line.fault == door::CommandLineFault::kNone) {
    Check(line.node >= 1 && line.node <= 255);
  }
  if (line.fault != door::CommandLineFault::kInvalidComPort) {
    Check(line.port >= 0 && line.port <= 3);
    if (line.local) Check(line.port_given && line.port == 0);
  }
  if (!line.drop_path.empty()) Check(line.drop_path.back() == '\\' || line.drop_path.back() == '/');
  if (line.idle_minutes) Check(*line.idle_minutes >= 0 && *line.idle_minutes <= 1440);

  std::vector<std::string> more = words;
  more.push_back("zzz");
  Check(door::ParseCommandLine(more) == line);
  if (line.fault == door::CommandLineFault::kNone) {
    more.back() = "/N:7";
    const door::CommandLine renumbered = door::ParseCommandLine(more);
    Check(renumbered.node == 7 && renumbered.node_given && !renumbered.node_auto);
    Check(renumbered.fault == door::CommandLineFault::kNone);
    // "/N:auto" at the end: the node is the free one, whatever came before.
    more.back() = "/N:auto";
    const door::CommandLine automatic = door::ParseCommandLine(more);
    Check(automatic.node_auto && !automatic.node_given && automatic.node == 1);
  }
  if (line.node_auto) Check(!line.node_given && line.node == 1);
  return 0;
}
