/*
 * Checks both command line parsers with tables: each row holds the words and the values expected
 * from them, and a loop parses the row and compares. The parsers only return values, so faults and
 * bad commands are tested like any other result and no state has to be set up between rows. Shown
 * labels each failure with the words of its row. Rows with several options matter most, since they
 * fix which one wins.
 */
#include "door/command_line.h"

#include <gtest/gtest.h>

#include <optional>

namespace door {
namespace {

using Words = std::vector<std::string>;

// The brackets show where each word starts and ends, so "[3][/N:5]" cannot be mistaken for one
// word.
std::string Shown(const Words& words) {
  std::string text;
  for (const std::string& word : words) text += "[" + word + "]";
  return text;
}

// "auto" counts only as the whole value of "/N" or "-N", in any case. "/N:autox" reads as no
// number and falls back to node 1, the bare word "auto" does nothing, and a later "/N:4" takes the
// choice back.
TEST(CommandLineTest, NodeAutoIsTheLastNodeOptionSaying) {
  struct Case {
    Words words;
    bool node_auto;
    bool node_given;
    int node;
  } cases[] = {
      {{"/N:auto"}, true, false, 1},      {{"-n=AUTO"}, true, false, 1},
      {{"3", "/N:auto"}, true, false, 1}, {{"/N:auto", "/N:4"}, false, true, 4},
      {{"/N:autox"}, false, false, 1},    {{"auto"}, false, false, 1},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.words);
    EXPECT_EQ(line.node_auto, c.node_auto) << Shown(c.words);
    EXPECT_EQ(line.node_given, c.node_given) << Shown(c.words);
    EXPECT_EQ(line.node, c.node) << Shown(c.words);
  }
}

// The rows cover the three ways to attach a value (colon, equals sign, nothing), and how the last
// node or port wins. "$10" is hexadecimal and gives node 16. A port that is no number reads as 0
// and so means local, while a node that reads as 0 means none was given, even after an earlier
// "7".
TEST(CommandLineTest, NodePortAndPath) {
  struct Case {
    Words words;
    int node;
    bool node_given;
    bool port_given;
    int port;
    bool local;
    std::string drop_path;
  } cases[] = {
      {{}, 1, false, false, 0, false, ""},
      {{"3"}, 3, true, false, 0, false, ""},
      {{"3", "/N:5"}, 5, true, false, 0, false, ""},
      {{"/N:abc"}, 1, false, false, 0, false, ""},
      {{"x"}, 1, false, false, 0, false, ""},
      {{"0"}, 1, false, false, 0, false, ""},
      {{"7", "-n=0"}, 1, false, false, 0, false, ""},
      {{"/n$10"}, 16, true, false, 0, false, ""},
      {{"/P:0"}, 1, false, true, 0, true, ""},
      {{"/p=2"}, 1, false, true, 1, false, ""},
      {{"/PX"}, 1, false, true, 0, true, ""},
      {{"/P:4", "/P:1"}, 1, false, true, 0, false, ""},
      {{"/D:C:\\BBS"}, 1, false, false, 0, false, "C:\\BBS\\"},
      {{"/D=C:\\BBS\\"}, 1, false, false, 0, false, "C:\\BBS\\"},
      {{"-d/srv/bbs/"}, 1, false, false, 0, false, "/srv/bbs/"},
      {{"/D"}, 1, false, false, 0, false, "\\"},
      {{"/D:nodes-"}, 1, false, false, 0, false, "nodes-\\"},
      {{"!", "/N:5"}, 5, true, false, 0, false, ""},
      {{"2", "!"}, 2, true, false, 0, false, ""},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.words);
    const std::string label = Shown(c.words);
    // Each row here must parse without a fault, including those whose value is no number.
    EXPECT_EQ(line.fault, CommandLineFault::kNone) << label;
    EXPECT_EQ(line.node, c.node) << label;
    EXPECT_EQ(line.node_given, c.node_given) << label;
    EXPECT_EQ(line.port_given, c.port_given) << label;
    EXPECT_EQ(line.port, c.port) << label;
    EXPECT_EQ(line.local, c.local) << label;
    EXPECT_EQ(line.drop_path, c.drop_path) << label;
  }
}

// Help words count only in first place and in the exact case: "-H" and "5 --help" are not help.
// "T" may stand anywhere but loses just one switch character, so "--T" does not match. "24" is
// read twice, as the node and as the screen size.
TEST(CommandLineTest, WordsAndFirstWordForms) {
  struct Case {
    Words words;
    bool help;
    bool test_mode;
    bool no_timer;
    bool use_25_lines;
    int node;
  } cases[] = {
      {{"?"}, true, false, false, false, 1},
      {{"-?", "/N:900"}, true, false, false, false, 1},  // nothing else is read
      {{"/?"}, true, false, false, false, 1},
      {{"--help"}, true, false, false, false, 1},
      {{"-h", "!"}, true, false, false, false, 1},
      {{"-H"}, false, false, false, false, 1},
      {{"5", "--help"}, false, false, false, false, 5},
      {{"1", "?"}, false, false, false, false, 1},
      {{"!"}, false, true, false, false, 1},
      {{"t"}, false, false, true, false, 1},
      {{"5", "-T"}, false, false, true, false, 5},
      {{"/t", "/TIMER"}, false, false, true, false, 1},
      {{"/TIMER", "--T"}, false, false, false, false, 1},
      {{"24"}, false, false, false, true, 24},
      {{"1", "/25"}, false, false, false, true, 1},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.words);
    const std::string label = Shown(c.words);
    EXPECT_EQ(line.help, c.help) << label;
    EXPECT_EQ(line.test_mode, c.test_mode) << label;
    EXPECT_EQ(line.no_timer, c.no_timer) << label;
    EXPECT_EQ(line.use_25_lines, c.use_25_lines) << label;
    EXPECT_EQ(line.node, c.node) << label;
    EXPECT_EQ(line.fault, CommandLineFault::kNone) << label;
  }
}

// A bad port stops the reading at once, so "/P:1" after it cannot repair it, and it wins over a
// bad node that came before. A bad node is judged only at the end and can be replaced by a later
// "/N".
TEST(CommandLineTest, FaultsAreReturnedNotActedOn) {
  struct Case {
    Words words;
    CommandLineFault fault;
  } cases[] = {
      {{"/P:5"}, CommandLineFault::kInvalidComPort},
      {{"/P:-1"}, CommandLineFault::kInvalidComPort},
      {{"/P:5", "/P:1"}, CommandLineFault::kInvalidComPort},  // a later one does not undo it
      {{"/N:300"}, CommandLineFault::kInvalidNode},
      {{"/N:-1"}, CommandLineFault::kInvalidNode},
      {{"256"}, CommandLineFault::kInvalidNode},
      {{"/N:300", "/P:9"}, CommandLineFault::kInvalidComPort},  // the port is checked first
      {{"/N:300", "/N:2"}, CommandLineFault::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCommandLine(c.words).fault, c.fault) << Shown(c.words);
}

// No value and 0 are different results: nothing leaves the limit as it was, 0 switches it off. An
// invalid option is skipped and raises no fault, so "/I:3 /I:x" keeps 3.
TEST(CommandLineTest, IdleMinutes) {
  struct Case {
    Words words;
    std::optional<int16_t> minutes;
  } cases[] = {
      {{}, std::nullopt},
      {{"/I:7"}, 7},
      {{"-i=0"}, 0},
      {{"/I1440"}, 1440},
      {{"/I:1441"}, std::nullopt},  // past a day: not taken
      {{"/I:-1"}, std::nullopt},
      {{"/I:5m"}, std::nullopt},
      {{"/I:"}, std::nullopt},
      {{"/I:3", "/I:x"}, 3},  // a bad value leaves the last good one
      {{"/I:3", "/I:9"}, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCommandLine(c.words).idle_minutes, c.minutes) << Shown(c.words);
  }
  // The length is checked on the text and not on the number, so leading zeros pass up to four
  // characters. "12345" fails by its length alone, and a blank is not skipped.
  EXPECT_EQ(ParseIdleMinutes("0012"), 12);
  EXPECT_EQ(ParseIdleMinutes("12345"), std::nullopt);
  EXPECT_EQ(ParseIdleMinutes(" 5"), std::nullopt);
}

// --force may stand on either side of the node. The kBad rows cover a missing, a second, a
// malformed and an out-of-range node; the eleven-digit one must be refused before it is converted,
// since the conversion would throw.
TEST(ConsoleCommandTest, NodesAndAttach) {
  using Kind = ConsoleCommand::Kind;
  struct Case {
    Words words;
    Kind kind;
    int16_t node;
    bool force;
  };
  const Case cases[] = {
      {{}, Kind::kNone, 0, false},
      {{"!"}, Kind::kNone, 0, false},
      {{"3", "/N:4"}, Kind::kNone, 0, false},
      {{"--nodes"}, Kind::kNodes, 0, false},
      {{"--attach", "3"}, Kind::kAttach, 3, false},
      {{"--attach", "255", "--force"}, Kind::kAttach, 255, true},
      {{"--attach", "--force", "12"}, Kind::kAttach, 12, true},
      {{"--nodes", "x"}, Kind::kBad, 0, false},
      {{"--attach"}, Kind::kBad, 0, false},
      {{"--attach", "0"}, Kind::kBad, 0, false},
      {{"--attach", "256"}, Kind::kBad, 0, false},
      {{"--attach", "-1"}, Kind::kBad, 0, false},
      {{"--attach", "1", "2"}, Kind::kBad, 0, false},
      {{"--attach", "1x"}, Kind::kBad, 0, false},
      {{"--attach", "99999999999"}, Kind::kBad, 0, false},
  };
  for (const Case& c : cases) {
    const ConsoleCommand command = ParseConsoleCommand(c.words);
    EXPECT_EQ(command.kind, c.kind) << Shown(c.words);
    if (c.kind == Kind::kBad) {
      EXPECT_FALSE(command.error.empty()) << Shown(c.words);
      // For a bad command only the message counts; the node and force columns of its row are
      // placeholders and are not compared.
      continue;
    }
    EXPECT_EQ(command.node, c.node) << Shown(c.words);
    EXPECT_EQ(command.force, c.force) << Shown(c.words);
  }
  // Pins the exact wording once, with the upper bound taken from kMostNode.
  EXPECT_EQ(ParseConsoleCommand({"--attach", "256"}).error, "node 256 is outside 1 to 255");
}

}  // namespace
}  // namespace door
