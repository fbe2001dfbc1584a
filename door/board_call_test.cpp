#include "door/board_call.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "door/door.h"
#include "door/startup.h"
#include "runtime/testing.h"

namespace door {
namespace {

using rt::testing::TempDir;
using rt::testing::WriteFile;

const std::string kDoor32 = "2\n5\n38400\nBoard\n1\nAnn\nannie\n100\n45\n1\n3\n";
const std::string kDoorSys = "COM2:\r\n19200\r\n8\r\n4\r\n";

TEST(FindBoardCallTest, TakesTheFirstFileThereWithExitInfoFirstOfAll) {
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<DropFileKind> kind;
  } cases[] = {
      {"EXITINFO.BBS wins", {{"EXITINFO.BBS", "x"}, {"DOOR32.SYS", kDoor32}}, std::nullopt},
      {"exitinfo.bbs in lower case wins",
       {{"exitinfo.bbs", "x"}, {"DOOR.SYS", kDoorSys}},
       std::nullopt},
      {"door32.sys in lower case", {{"door32.sys", kDoor32}}, DropFileKind::kDoor32Sys},
      {"DOOR32.SYS before DOOR.SYS",
       {{"DOOR.SYS", kDoorSys}, {"Door32.Sys", kDoor32}},
       DropFileKind::kDoor32Sys},
      {"DOOR.SYS",
       {{"door.sys", kDoorSys}, {"DORINFO1.DEF", "a\r\nb\r\nc\r\nCOM1\r\n"}},
       DropFileKind::kDoorSys},
      {"none of them", {{"DORINFO1.DEF", "a\r\nb\r\nc\r\nCOM1\r\n"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [name, content] : c.files) WriteFile(dir / name, content);
    const std::optional<FoundBoardCall> found = FindBoardCall(dir.path() + "/");
    ASSERT_EQ(found.has_value(), c.kind.has_value()) << c.label;
    if (!found) continue;
    EXPECT_EQ(found->kind, *c.kind) << c.label;
    const bool door32 = found->kind == DropFileKind::kDoor32Sys;
    EXPECT_EQ(door32 ? found->call.handle : found->call.com_port, door32 ? 5 : 2) << c.label;
  }
}

TEST(FindBoardCallTest, WhatIsNoRegularFileCountsAsAbsentAndNeverWaits) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "DOOR32.SYS").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "EXITINFO.BBS").c_str(), 0700), 0);
  WriteFile(dir / "DOOR.SYS", kDoorSys);
  const std::optional<FoundBoardCall> found = FindBoardCall(dir.path() + "/");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->kind, DropFileKind::kDoorSys);
}

struct HandOver {
  int port;
  int descriptor;
  bool telnet;
  bool operator==(const HandOver&) const = default;
};
std::vector<HandOver> hand_overs;

void RecordHandOver(int port, int descriptor, bool telnet) {
  hand_overs.push_back({port, descriptor, telnet});
}

TEST(TakeBoardCallTest, TheCallBecomesTheDoors) {
  struct Case {
    std::string label;
    DropFileKind kind;
    std::string file;
    bool node_given;
    bool port_given;
    int16_t given_port;  // with port_given; -1 is "/P:0"
    int node;
    bool local;
    int port;
    std::vector<HandOver> handed;
  } cases[] = {
      {"telnet", DropFileKind::kDoor32Sys, kDoor32, false, false, 0, 3, false, 0, {{0, 5, true}}},
      {"serial",
       DropFileKind::kDoor32Sys,
       "1\n7\n9600\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, 7, false}}},
      {"local",
       DropFileKind::kDoor32Sys,
       "0\n7\n0\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       true,
       0,
       {}},
      {"unknown comm type",
       DropFileKind::kDoor32Sys,
       "5\n7\n0\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, -1, false}}},
      {"telnet without a handle",
       DropFileKind::kDoor32Sys,
       "2\n\n0\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, -1, true}}},
      {"node given on the command line",
       DropFileKind::kDoor32Sys,
       kDoor32,
       true,
       false,
       0,
       9,
       false,
       0,
       {{0, 5, true}}},
      // No node in the door's range: the lowest free one (the finder's 6).
      {"node beyond 255 in the file",
       DropFileKind::kDoor32Sys,
       "2\n5\n0\nB\n1\nAnn\na\n1\n1\n1\n300\n",
       false,
       false,
       0,
       6,
       false,
       0,
       {{0, 5, true}}},
      {"node 0 in the file",
       DropFileKind::kDoor32Sys,
       "2\n5\n0\nB\n1\nAnn\na\n1\n1\n1\n0\n",
       false,
       false,
       0,
       6,
       false,
       0,
       {{0, 5, true}}},
      {"/P:2 takes the handle",
       DropFileKind::kDoor32Sys,
       kDoor32,
       false,
       true,
       1,
       3,
       false,
       1,
       {{1, 5, true}}},
      {"/P:0 is local", DropFileKind::kDoor32Sys, kDoor32, false, true, -1, 3, true, 0, {}},
      {"DOOR.SYS COM2", DropFileKind::kDoorSys, kDoorSys, false, false, 0, 4, false, 1, {}},
      {"DOOR.SYS COM0",
       DropFileKind::kDoorSys,
       "COM0:\n0\n8\n4\n",
       false,
       false,
       0,
       4,
       true,
       0,
       {}},
      {"DOOR.SYS with /P:3", DropFileKind::kDoorSys, kDoorSys, false, true, 2, 4, false, 2, {}},
  };
  SetLineHandOver(RecordHandOver);
  SetFreeNodeFinder([](int, std::string*) { return 6; });
  for (const Case& c : cases) {
    ResetState();
    hand_overs.clear();
    DoorState& state = State();
    state.Node = 9;
    state.PortGiven = c.port_given;
    state.Local = c.port_given && c.given_port < 0;
    state.Port = c.port_given && c.given_port >= 0 ? c.given_port : int16_t(0);
    FoundBoardCall found{
        c.kind, c.kind == DropFileKind::kDoor32Sys ? ReadDoor32Sys(c.file) : ReadDoorSys(c.file)};
    TakeBoardCall(found, c.node_given);
    EXPECT_EQ(state.DropFile, c.kind) << c.label;
    EXPECT_EQ(state.Node, c.node) << c.label;
    EXPECT_EQ(state.Local, c.local) << c.label;
    EXPECT_EQ(state.Port, c.port) << c.label;
    EXPECT_EQ(hand_overs, c.handed) << c.label;
    EXPECT_EQ(std::memcmp(state.ExitInfo.data(), found.call.record.data(), ExitInfoRecord::kSize),
              0)
        << c.label;
  }
  SetLineHandOver(nullptr);
  SetFreeNodeFinder(nullptr);
}

}  // namespace
}  // namespace door
