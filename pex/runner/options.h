#pragma once
// pexhost's command line:
//
//   pexhost [OPTION...] PLUGIN [ARGUMENT...]
//
//   --line SETTING        the caller's line (line/line_setting.h): stdio
//                         (default), fd:N, a tty, or none for no caller;
//                         options telnet, utf8, stall=S after commas
//   --system DIR          the system directory (default: the current one)
//   --node N              the node number, 0 to 65535 (default 1)
//   --attributes WORD     the caller's attribute word, decimal or 0x hex
//                         (default 2)
//   --param NAME=VALUE    a named parameter; may be given many times
//   --screens DIR         where screen files are (default: the system
//                         directory)
//   --seed N              seeds the host's random numbers (default: the clock)
//   --idle SECONDS        a caller silent this long counts as gone (default 300)
//   --record FILE         records every host call in FILE
//
// Options come before the plug-in file; everything after it goes to the
// plug-in as its arguments 1 on. "--name=value" works as "--name value".

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pex {

struct Options {
  std::string plugin;
  std::vector<std::string> arguments;
  std::string line = "stdio";
  std::string system_path;  // empty: the current directory
  uint16_t node = 1;
  uint32_t attributes = 2;
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string screens;  // empty: the system directory
  std::optional<uint32_t> seed;
  int idle_seconds = 300;
  std::string record;
  bool help = false;
  bool version = false;
};

// The options, or nothing with a message in `error`.
std::optional<Options> ParseOptions(const std::vector<std::string>& words, std::string* error);

extern const char kUsage[];

}  // namespace pex
