/*
 * Checks ParseOptions by example: a full command line using both ways of giving a value, the
 * defaults with a dashed plug-in name, and a table of lines it must refuse. A successful parse is
 * compared field by field. A refused one must return nothing and also leave a message.
 */
#include "pex/runner/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pex {
namespace {

std::optional<Options> Parse(std::vector<std::string> words, std::string* error) {
  return ParseOptions(words, error);
}

TEST(Options, TakesEverySettingAndHandsTheRestToThePlugin) {
  std::string error;
  auto options = Parse({"--line",
                        "fd:5,telnet",
                        "--system=/bbs",
                        "--node",
                        "12",
                        "--attributes",
                        "0x80000002",
                        "--param",
                        "x=10",
                        "--param=len=79",
                        "--screens",
                        "/bbs/text",
                        "--seed",
                        "7",
                        "--idle",
                        "30",
                        "--record",
                        "r.txt",
                        "VIVAZU.PEX",
                        "10",
                        "--node",
                        "x"},
                       &error);
  // Stops the test here on failure, since the lines below read through `options`.
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->line, "fd:5,telnet");
  EXPECT_EQ(options->system_path, "/bbs");
  EXPECT_EQ(options->node, 12);
  // The top bit is set, so this value holds only if the word stays unsigned all the way.
  EXPECT_EQ(options->attributes, 0x80000002u);
  ASSERT_EQ(options->parameters.size(), 2u);
  EXPECT_EQ(options->parameters[0], (std::pair<std::string, std::string>{"x", "10"}));
  EXPECT_EQ(options->parameters[1], (std::pair<std::string, std::string>{"len", "79"}));
  EXPECT_EQ(options->screens, "/bbs/text");
  EXPECT_EQ(options->seed, 7u);
  EXPECT_EQ(options->idle_seconds, 30);
  EXPECT_EQ(options->record, "r.txt");
  EXPECT_EQ(options->plugin, "VIVAZU.PEX");
  // The second "--node" stands after the plug-in, so it is passed on as a plain argument and the
  // node above stays 12.
  EXPECT_EQ(options->arguments, (std::vector<std::string>{"10", "--node", "x"}));
}

TEST(Options, DefaultsServeACallerOnStandardInputAndOutput) {
  std::string error;
  auto options = Parse({"SHOWSCR.PEX"}, &error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->line, "stdio");
  EXPECT_EQ(options->node, 1);
  EXPECT_EQ(options->attributes, 2u);
  EXPECT_TRUE(options->arguments.empty());
  // Without the leading "--" the name "-odd.pex" would be refused as an unknown option.
  auto dashed = Parse({"--", "-odd.pex", "-1"}, &error);
  ASSERT_TRUE(dashed);
  EXPECT_EQ(dashed->plugin, "-odd.pex");
}

TEST(Options, RefusesWhatItCannotUse) {
  // Several cases sit just past an edge: 65536 is one above the highest node, 0x100000000 one
  // above 32 bits, 0 one below the shortest idle time. "--node 1" is valid in itself but leaves no
  // word for the plug-in, while "--record" lacks its value.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--node", "1"},
      {"--node", "65536", "P"},
      {"--node", "-1", "P"},
      {"--node", "12x", "P"},
      {"--attributes", "0x100000000", "P"},
      {"--param", "novalue", "P"},
      {"--param", "=5", "P"},
      {"--idle", "0", "P"},
      {"--line", "", "P"},
      {"--colour", "3", "P"},
      {"--record"},
  };
  for (const auto& words : cases) {
    // Fresh for each case, so a message from the case before cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(Parse(words, &error)) << (words.empty() ? "" : words[0]);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace pex
