/*
 * Tests the plug-in side of the table, mostly against a FakeHost, whose constructor attaches its
 * own table. The tests make Host... calls and then check the results and what the fake recorded.
 */
#include "pex/host/host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pex/host/fake/fake_host.h"

namespace pex {
namespace {

using ::testing::ElementsAre;

TEST(HostTable, RefusesAnotherAbiVersion) {
  PexHostTable table{};
  // The rest of the table may stay zero, because a wrong version is refused before any entry is
  // taken.
  table.abi_version = kPexAbiVersion + 1;
  EXPECT_NE(PexAttach(&table), 0);
  EXPECT_NE(PexAttach(nullptr), 0);
}

TEST(HostTable, CallsReachTheEntryOfTheirNumberWithTheirValues) {
  FakeHost host;
  host.files["/sys/A"] = "xy";
  int file = HostOpenFile("/sys/A", "r");
  EXPECT_EQ(HostReadChar(file), 'x');
  EXPECT_EQ(HostReadChar(file), 'y');
  // Still 0 with both characters read: only the next read, which finds nothing, sets the end mark.
  EXPECT_EQ(HostAtEof(file), 0);
  EXPECT_EQ(HostReadChar(file), kPexEndOfFile);
  EXPECT_NE(HostAtEof(file), 0);
  HostCloseFile(file);

  char buffer[8];
  EXPECT_EQ(HostFormat(buffer, sizeof buffer, "%s-%d", "node", 12345), 10);
  EXPECT_STREQ(buffer, "node-12");
  EXPECT_EQ(HostPrint("%c%i", 'a', -4), 3);
  EXPECT_EQ(host.printed, "a-4");
  // The reads and end-of-file checks leave no line, so four remain.
  EXPECT_THAT(host.calls, ElementsAre("9 \"/sys/A\" \"r\" -> 1", "16 1",
                                      "31 \"%s-%d\" \"node-12345\"", "27 \"%c%i\" \"a-4\""));
}

TEST(HostTable, HostValuesComeFromTheTable) {
  FakeHost host;
  host.system_path = "/bbs/";
  host.node_number = 7;
  host.SetAttributes(0x01020304);
  // Needed because the path and node number changed after the constructor had filled the table.
  host.Update();
  EXPECT_STREQ(HostSystemPath(), "/bbs/");
  EXPECT_EQ(HostNodeNumber(), 7);
  EXPECT_EQ(HostCurrentUser()[kPexUserAttributeOffset], 0x04);
  EXPECT_EQ(HostCurrentUser()[kPexUserAttributeOffset + 3], 0x01);
}

TEST(HostTableDeathTest, AnEntryTheHostDoesNotServeAborts) {
  FakeHost host;
  host.table().functions[kHostRandom] = nullptr;
  ASSERT_EQ(PexAttach(&host.table()), 0);  // the table is read when attached
  // The call runs in a child process, so the abort does not end the test program. A table is
  // attached, so the message names the function.
  EXPECT_DEATH(HostRandom(), "host function 76 is not served");
}

}  // namespace
}  // namespace pex
