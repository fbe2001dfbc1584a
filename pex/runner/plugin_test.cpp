/*
 * Tests the two checks made before a plug-in reaches the dynamic loader. Header checks run on
 * headers built in memory, so no real shared object is needed and other machines can be imitated.
 * The name search runs on files in a temporary directory, where the contents do not matter because
 * LocatePlugin only asks whether a regular file is there.
 */
#include "pex/runner/plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/testing.h"

namespace pex {
namespace {

// A 64-bit ELF header of the given byte order, machine and type.
std::string ElfHeader(char byte_order, uint16_t machine, uint16_t type) {
  std::string header(64, '\0');
  header.replace(0, 4, "\177ELF");
  header[4] = 2;
  header[5] = byte_order;
  // Stores a 16-bit word in the header's own byte order: 183 (0x00b7) is written as b7 00 for
  // order 1 and as 00 b7 otherwise.
  auto put = [&](std::size_t at, uint16_t word) {
    header[at + (byte_order == 1 ? 0 : 1)] = char(word & 0xff);
    header[at + (byte_order == 1 ? 1 : 0)] = char(word >> 8);
  };
  put(16, type);
  put(18, machine);
  return header;
}

TEST(PluginHeader, OnlyASharedObjectForThisMachineGoesToTheLoader) {
  const std::string own = ElfHeader(1, 62, 3);
  std::string thirty_two_bit = ElfHeader(1, 62, 3);
  // Differs from `own` in the class byte alone, so only that comparison can refuse it.
  thirty_two_bit[4] = 1;
  struct Case {
    std::string header;
    const char* problem;
  };
  const Case cases[] = {
      {ElfHeader(1, 62, 3), ""},
      {"", "an empty file"},
      {"this is no shared object\r\n", "no shared object"},
      {ElfHeader(1, 62, 3).substr(0, 63), "no shared object"},
      {ElfHeader(1, 62, 2), "no shared object"},  // an executable
      {ElfHeader(1, 62, 1), "no shared object"},  // an object file
      {ElfHeader(1, 183, 3), "built for another machine"},
      {ElfHeader(2, 62, 3), "built for another machine"},
      {thirty_two_bit, "built for another machine"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PluginHeaderProblem(c.header, own), c.problem) << testing::PrintToString(c.header);
  }
  // The program's own type is 2 here and the answer is still empty: only the plug-in's type is
  // checked, never the program's.
  EXPECT_EQ(PluginHeaderProblem(ElfHeader(2, 183, 3), ElfHeader(2, 183, 2)), "");
}

TEST(LocatePlugin, ABareNameIsLookedForInEachDirectoryInTurnAnyCase) {
  rt::testing::TempDir root;
  const std::string first = root / "first/";
  const std::string second = root / "second/";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  std::filesystem::create_directories(first + "ONLY.PEX");  // a directory is no plug-in
  rt::testing::WriteFile(second + "ONLY.PEX", "x");
  rt::testing::WriteFile(first + "BOTH.PEX", "x");
  rt::testing::WriteFile(second + "BOTH.PEX", "x");

  // The result keeps the spelling that was asked for, not the one on disk.
  EXPECT_EQ(LocatePlugin("only.pex", {first, second}), second + "only.pex");
  EXPECT_EQ(LocatePlugin("both.pex", {first, second}), first + "both.pex");
  EXPECT_EQ(LocatePlugin("none.pex", {first, second}), std::nullopt);
  // A name with a directory part is taken as it is, found or not.
  EXPECT_EQ(LocatePlugin("sub/none.pex", {first}), "sub/none.pex");
  // A backslash marks a directory part just as "/" does.
  EXPECT_EQ(LocatePlugin("sub\\none.pex", {first}), "sub\\none.pex");
}

}  // namespace
}  // namespace pex
