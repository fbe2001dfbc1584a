/*
 * Answers a first word that is a Linux-style option and leaves other words to the door. The result
 * carries the decision: a number is the exit code that main returns at once, before it opens the
 * error log or sets up the door, and an empty result lets start-up go on.
 */
#include "murmel/long_options.h"

#include <cstdio>
#include <string_view>

#include "runtime/program_options.h"

namespace murmel {

namespace {

// Goes with the report of an unknown option. The first line of kHelp has the same text, so a
// change to the switches belongs in both.
constexpr char kUsageLine[] =
    "Usage: murmel [node] [/N:<node>] [/P:<port>] [/D:<path>] [/T] [/I:<min>] [/24]";

// Covers --nodes and --attach as well, though main looks for those console commands before it
// calls RunLongOption.
constexpr char kHelp[] =
    "Usage: murmel [node] [/N:<node>] [/P:<port>] [/D:<path>] [/T] [/I:<min>] [/24]\n"
    "       murmel '!'        local test mode: no drop files, no modem, 20 minutes\n"
    "       murmel ?          the help screen on the sysop's screen\n"
    "       murmel --nodes | --attach <node> [--force]\n"
    "The door for one caller: shows MURMEL.ANS, lets the caller type a rumour where\n"
    "VIVAZU.CTL says and adds it to VIVAZU.DAT, both in the program directory.\n"
    "  node           the node number, as the first word\n"
    "  /N:<node>      the node number, 1 to 255\n"
    "  /P:<port>      the COM port, 1 to 4; 0 is a local call\n"
    "  /D:<path>      where the drop files are (EXITINFO.BBS, DOOR32.SYS, DOOR.SYS)\n"
    "  /T             no time limit\n"
    "  /I:<min>       the idle limit in minutes, 0 for none (default 5)\n"
    "  /24            a 25-line screen: the status bar on line 25\n"
    "  --nodes        the nodes that doors run on, one line each\n"
    "  --attach <node> [--force]\n"
    "                 the node's sysop screen and keys in this terminal; Ctrl-]\n"
    "                 detaches, --force takes over a console attached before\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "FOSSIL_COM<n> in the environment sets the caller's line; murmel(1) tells all.\n";

}  // namespace

std::optional<int> RunLongOption(const std::vector<std::string>& words) {
  // front() must not be called on an empty vector, so a start without words is settled first.
  if (words.empty()) return std::nullopt;
  const std::string_view word = words.front();
  if (word == "--help" || word == "-h") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (word == "--version") return rt::PrintVersion("murmel");
  // The known options have to be matched above, since a long option that gets this far is reported
  // as unknown.
  if (rt::IsLongOption(word)) return rt::ReportUnknownOption("murmel", word, kUsageLine);
  return std::nullopt;
}

}  // namespace murmel
