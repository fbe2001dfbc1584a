/*
 * Checks how the door finds the drop file that describes a call and how that call then becomes the
 * door's state. The FindBoardCall tests write real files, with chosen ages where it matters, into
 * a temporary directory and look at which one is taken and which are reported as left-overs. The
 * TakeBoardCall test skips the directory: it parses file texts directly, replaces the line
 * hand-over, the free node finder and the descriptor check with fakes, and compares the resulting
 * state and the recorded hand-overs. Those hooks, the environment and the recording variables are
 * global, so each case sets up what it needs and the test puts the hooks back at its end.
 */
#include "door/board_call.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "door/door.h"
#include "door/startup.h"
#include "runtime/testing.h"

namespace door {
namespace {

using rt::testing::TempDir;
using rt::testing::WriteFile;

// The cases count on three of its lines: type 2 (telnet) in the first, handle 5 in the second and
// node 3 in the last.
const std::string kDoor32 = "2\n5\n38400\nBoard\n1\nAnn\nannie\n100\n45\n1\n3\n";
// Names COM2 and, in the fourth line, node 4.
const std::string kDoorSys = "COM2:\r\n19200\r\n8\r\n4\r\n";
// Names COM2 as well but carries no node; that comes from the file's name.
const std::string kDorinfo =
    "Board\r\nSy\r\nSop\r\nCOM2\r\n38400 "
    "BAUD,N,8,1\r\n0\r\nAnn\r\nSmith\r\nTown\r\n1\r\n50\r\n30\r\n-1\r\n";

TEST(FindBoardCallTest, TakesTheFirstFileThereWithExitInfoFirstOfAll) {
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> files;
    // Empty when FindBoardCall must return nothing, be it because EXITINFO.BBS has priority or
    // because no file fits.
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
      {"DORINFO1.DEF alone", {{"dorinfo1.def", kDorinfo}}, DropFileKind::kDorinfo},
      {"another node's DORINFO", {{"DORINFO2.DEF", kDorinfo}}, std::nullopt},
      {"none of them", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A directory of its own for each case, or the files of one case would be found by the next.
    TempDir dir;
    // The files are written one right after the other, well within kLeftOverSeconds, so none
    // counts as a left-over and only the order of preference decides.
    for (const auto& [name, content] : c.files) WriteFile(dir / name, content);
    // The separator is needed: FindBoardCall puts the file names directly behind this path.
    const std::optional<FoundBoardCall> found = FindBoardCall(dir.path() + "/", 1);
    // Has to stop the test on a mismatch, because c.kind is dereferenced below once a call was
    // found.
    ASSERT_EQ(found.has_value(), c.kind.has_value()) << c.label;
    if (!found) continue;
    EXPECT_EQ(found->kind, *c.kind) << c.label;
    const bool door32 = found->kind == DropFileKind::kDoor32Sys;
    // DOOR32.SYS gives a handle, the other two a COM port, 2 in both texts. The DORINFO1.DEF
    // beside DOOR.SYS says COM1, so a call read from the wrong file would show here.
    EXPECT_EQ(door32 ? found->call.handle : found->call.com_port, door32 ? 5 : 2) << c.label;
    if (found->kind == DropFileKind::kDorinfo) {
      // The value is the node passed to FindBoardCall, which fills it in for DORINFO files.
      EXPECT_EQ(found->call.node, 1) << c.label;
    }
  }
}

TEST(FindBoardCallTest, WhatIsNoRegularFileCountsAsAbsentAndNeverWaits) {
  TempDir dir;
  // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
  // here.
  ASSERT_EQ(mkfifo((dir / "DOOR32.SYS").c_str(), 0600), 0);
  // A directory with the name does not count as an EXITINFO.BBS that is there. The name alone
  // would hold back only a DORINFO file, so DOOR.SYS can still be taken.
  ASSERT_EQ(mkdir((dir / "EXITINFO.BBS").c_str(), 0700), 0);
  WriteFile(dir / "DOOR.SYS", kDoorSys);
  const std::optional<FoundBoardCall> found = FindBoardCall(dir.path() + "/", 1);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->kind, DropFileKind::kDoorSys);
}

// Boards remove only the drop file they are about to write: one older than
// the newest there by more than a minute is an earlier call's.
TEST(FindBoardCallTest, LeftOversOfAnEarlierCallAreIgnored) {
  // The limit is tried from both sides: a DOOR.SYS 60 seconds older than the newest file stays, a
  // DOOR32.SYS 61 seconds older is dropped. A file alone is itself the newest, so even 30 days do
  // not make it a left-over. A DORINFO file a day older than EXITINFO.BBS is not reported either,
  // since it is compared with DOOR32.SYS and DOOR.SYS only.
  struct Case {
    std::string label;
    // Each file with how many seconds before the newest it was written.
    std::vector<std::pair<std::string, int>> files;
    std::optional<DropFileKind> kind;
    bool exit_info;
    // In the order in which FindBoardCall goes through its files: EXITINFO.BBS, DOOR32.SYS,
    // DOOR.SYS, DORINFO.
    std::vector<std::string> left_overs;
  } cases[] = {
      {"a stale EXITINFO.BBS and DORINFO beside a new DOOR32.SYS",
       {{"EXITINFO.BBS", 3600}, {"DORINFO1.DEF", 3600}, {"door32.sys", 0}},
       DropFileKind::kDoor32Sys,
       false,
       {"EXITINFO.BBS", "DORINFO1.DEF"}},
      {"EXITINFO.BBS written with the others keeps its priority",
       {{"EXITINFO.BBS", 0}, {"DORINFO1.DEF", 2}, {"DOOR32.SYS", 30}, {"DOOR.SYS", 60}},
       std::nullopt,
       true,
       {}},
      {"a stale DOOR32.SYS beside a new DOOR.SYS",
       {{"DOOR32.SYS", 61}, {"DOOR.SYS", 0}},
       DropFileKind::kDoorSys,
       false,
       {"DOOR32.SYS"}},
      {"a stale DOOR.SYS beside a new DORINFO",
       {{"DOOR.SYS", 86400}, {"DORINFO1.DEF", 0}},
       DropFileKind::kDorinfo,
       false,
       {"DOOR.SYS"}},
      {"EXITINFO.BBS written back long after the DORINFO file",
       {{"EXITINFO.BBS", 0}, {"DORINFO1.DEF", 86400}},
       std::nullopt,
       true,
       {}},
      {"a stale EXITINFO.BBS beside a new DORINFO alone",
       {{"EXITINFO.BBS", 600}, {"DORINFO1.DEF", 0}},
       DropFileKind::kDorinfo,
       false,
       {"EXITINFO.BBS"}},
      {"one old file alone is the call",
       {{"DOOR.SYS", 86400 * 30}},
       DropFileKind::kDoorSys,
       false,
       {}},
  };
  // Read once for all files, so the differences between their ages are exact; the case with 60
  // seconds sits right on the limit.
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [name, age] : c.files) {
      // "INFO1" matches DORINFO1.DEF but not EXITINFO.BBS, which therefore gets the DOOR32.SYS
      // text. That does no harm, as FindBoardCall looks only at its presence and its time, not at
      // its bytes.
      WriteFile(dir / name, name == "DOOR.SYS"                        ? kDoorSys
                            : name.find("INFO1") != std::string::npos ? kDorinfo
                                                                      : kDoor32);
      // Must come after the writing, which sets the time to the present.
      std::filesystem::last_write_time(dir / name, now - std::chrono::seconds(age));
    }
    DropFilesSeen seen;
    const std::optional<FoundBoardCall> found = FindBoardCall(dir.path() + "/", 1, &seen);
    EXPECT_EQ(found.has_value(), c.kind.has_value()) << c.label;
    // The check above does not stop the test, so both sides are tested before either is
    // dereferenced.
    if (found && c.kind) {
      EXPECT_EQ(found->kind, *c.kind) << c.label;
    }
    EXPECT_EQ(seen.exit_info, c.exit_info) << c.label;
    ASSERT_EQ(seen.left_overs.size(), c.left_overs.size()) << c.label;
    for (std::size_t i = 0; i < c.left_overs.size(); ++i) {
      // Finding the text at position 0 means the message begins with it: the full path, then " is
      // ". The age and the newer file's path that follow are not compared.
      EXPECT_EQ(seen.left_overs[i].rfind(dir.path() + "/" + c.left_overs[i] + " is ", 0), 0u)
          << c.label << ": " << seen.left_overs[i];
    }
  }
}

// One call of the hand-over hook, with the port counted from 0. The defaulted comparison lets a
// whole vector of them be compared at once.
struct HandOver {
  int port;
  line::InheritedHandle line;
  bool operator==(const HandOver&) const = default;
};
// Global because the hook receives nothing but the port and the handle; it has to be cleared
// before each case.
std::vector<HandOver> hand_overs;

void RecordHandOver(int port, line::InheritedHandle handed_over) {
  hand_overs.push_back({port, handed_over});
}

// The descriptors the tests name: standard input and output a terminal
// (unless a test says it is a pipe), 5 a socket, 7 a pipe, every other
// closed.
bool standard_output_is_a_pipe = false;
// Answers in place of the process's real descriptors, so the results do not depend on how the test
// program was started.
pc::DescriptorKind FakeDescriptors(int fd) {
  if (fd == 0) return pc::DescriptorKind::kBothWays;
  if (fd == 1) {
    return standard_output_is_a_pipe ? pc::DescriptorKind::kOneWay : pc::DescriptorKind::kBothWays;
  }
  if (fd == 5) return pc::DescriptorKind::kSocket;
  if (fd == 7) return pc::DescriptorKind::kOneWay;
  return pc::DescriptorKind::kNotOpen;
}

// Differs from kUnusable in the last flag only: a descriptor of -1 means standard input and output
// with it, and no usable line without it.
constexpr line::InheritedHandle kStandardIo{-1, false, true};
// The second member is true for telnet handles and false for serial ones, as the cases with handle
// 7 show.
constexpr line::InheritedHandle kTelnet5{5, true};
constexpr line::InheritedHandle kUnusable{-1, false};

// How the door was started: by a board that sets no variable of its own,
// by Synchronet (its node's variables), or with FOSSIL_COM1 set.
enum class Started { kPlain, kSynchronet, kComOneSet };

void SetEnvironment(Started started) {
  // All of them are removed first, so neither an earlier case nor the environment the tests are
  // run in can decide a result.
  for (const char* name : {"SBBSNODE", "SBBSCTRL", "SBBSNNUM", "FOSSIL_COM1"}) unsetenv(name);
  if (started == Started::kSynchronet) {
    setenv("SBBSNODE", "/sbbs/node1/", 1);
    setenv("SBBSCTRL", "/sbbs/ctrl/", 1);
    setenv("SBBSNNUM", "1", 1);
  }
  if (started == Started::kComOneSet) setenv("FOSSIL_COM1", "stdio", 1);
}

// Builds the call the way FindBoardCall would return it, without any file on disk. FindBoardCall
// never returns kExitInfo, so that kind has no reader here and yields an empty call.
BoardCall Read(DropFileKind kind, const std::string& file) {
  switch (kind) {
    case DropFileKind::kDoor32Sys:
      return ReadDoor32Sys(file);
    case DropFileKind::kDoorSys:
      return ReadDoorSys(file);
    case DropFileKind::kDorinfo: {
      BoardCall call = ReadDorinfoDef(file);
      call.node = 1;  // the file's name's
      return call;
    }
    case DropFileKind::kExitInfo:
      break;
  }
  return {};
}

TEST(TakeBoardCallTest, TheCallBecomesTheDoors) {
  // Telnet without a usable handle: type 2, handle -1, node 2. The caller is then expected on
  // standard input and output.
  const std::string enigma_door32 = "2\n-1\n38400\nBoard\n1\nAnn\nannie\n100\n546\n1\n2\n";
  // Type 0 says the call is local. What comes of it depends on the environment: with the node
  // variables set it is expected to be remote on standard input and output, with FOSSIL_COM1 set
  // remote on the line of that setting.
  const std::string synchronet_door32 = "0\n-1\n38400\nBoard\n1\nAnn\nannie\n100\n45\n1\n2\n";
  // The given values describe what the command line had already settled, the rest what
  // TakeBoardCall must leave behind. Ports count from 0, so COM2 in a file and "/P:2" both become
  // port 1: with "/P:2" the handle 5 is handed over for port 1 instead of port 0.
  struct Case {
    std::string label;
    Started started;
    DropFileKind kind;
    std::string file;
    bool node_given;
    bool port_given;
    int16_t given_port;  // with port_given; -1 is "/P:0"
    int node;
    bool local;
    int port;
    // An empty list means the hook must not be called at all, as for local calls and for a COM
    // port that a board without variables of its own names.
    std::vector<HandOver> handed;
  } cases[] = {
      {"telnet",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       kDoor32,
       false,
       false,
       0,
       3,
       false,
       0,
       {{0, kTelnet5}}},
      {"serial",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       "1\n7\n9600\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, {7, false}}}},
      {"serial on a closed handle",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       "1\n8\n9600\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, kUnusable}}},
      {"local",
       Started::kPlain,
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
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       "5\n7\n0\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, kUnusable}}},
      // The board could not hand its socket over: the caller is on
      // standard input and output.
      {"telnet without a handle",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       "2\n\n0\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, kStandardIo}}},
      {"telnet with handle -1",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       enigma_door32,
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, kStandardIo}}},
      {"telnet on a closed handle",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       "2\n8\n0\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, kStandardIo}}},
      {"telnet on a pipe",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       "2\n7\n0\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, {7, true}}}},
      {"node given on the command line",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       kDoor32,
       true,
       false,
       0,
       9,
       false,
       0,
       {{0, kTelnet5}}},
      // No node in the door's range: the lowest free one (the finder's 6).
      {"node beyond 255 in the file",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       "2\n5\n0\nB\n1\nAnn\na\n1\n1\n1\n300\n",
       false,
       false,
       0,
       6,
       false,
       0,
       {{0, kTelnet5}}},
      {"node 0 in the file",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       "2\n5\n0\nB\n1\nAnn\na\n1\n1\n1\n0\n",
       false,
       false,
       0,
       6,
       false,
       0,
       {{0, kTelnet5}}},
      {"/P:2 takes the handle",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       kDoor32,
       false,
       true,
       1,
       3,
       false,
       1,
       {{1, kTelnet5}}},
      {"/P:0 is local",
       Started::kPlain,
       DropFileKind::kDoor32Sys,
       kDoor32,
       false,
       true,
       -1,
       3,
       true,
       0,
       {}},
      {"DOOR.SYS COM2",
       Started::kPlain,
       DropFileKind::kDoorSys,
       kDoorSys,
       false,
       false,
       0,
       4,
       false,
       1,
       {}},
      {"DOOR.SYS COM0",
       Started::kPlain,
       DropFileKind::kDoorSys,
       "COM0:\n0\n8\n4\n",
       false,
       false,
       0,
       4,
       true,
       0,
       {}},
      {"DOOR.SYS with /P:3",
       Started::kPlain,
       DropFileKind::kDoorSys,
       kDoorSys,
       false,
       true,
       2,
       4,
       false,
       2,
       {}},
      {"DORINFO COM2",
       Started::kPlain,
       DropFileKind::kDorinfo,
       kDorinfo,
       false,
       false,
       0,
       1,
       false,
       1,
       {}},
      {"DORINFO COM0",
       Started::kPlain,
       DropFileKind::kDorinfo,
       "B\nS\nO\nCOM0\n0\n0\nAnn\nS\nT\n1\n5\n9\n-1\n",
       false,
       false,
       0,
       1,
       true,
       0,
       {}},
      // An explicit line makes DOOR32.SYS's "local" call remote; the line is
      // the setting's.
      {"local with FOSSIL_COM1 set",
       Started::kComOneSet,
       DropFileKind::kDoor32Sys,
       synchronet_door32,
       false,
       false,
       0,
       2,
       false,
       0,
       {}},
      // Synchronet runs doors that it intercepts on a pseudo-terminal: any
      // line but a socket it hands over is standard input and output.
      {"Synchronet's intercepted DOOR32.SYS",
       Started::kSynchronet,
       DropFileKind::kDoor32Sys,
       synchronet_door32,
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, kStandardIo}}},
      {"Synchronet's socket",
       Started::kSynchronet,
       DropFileKind::kDoor32Sys,
       kDoor32,
       false,
       false,
       0,
       3,
       false,
       0,
       {{0, kTelnet5}}},
      {"Synchronet's handle that is no socket",
       Started::kSynchronet,
       DropFileKind::kDoor32Sys,
       "2\n7\n0\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, kStandardIo}}},
      {"Synchronet's serial handle, closed",
       Started::kSynchronet,
       DropFileKind::kDoor32Sys,
       "1\n8\n0\nB\n1\nAnn\na\n1\n1\n1\n2\n",
       false,
       false,
       0,
       2,
       false,
       0,
       {{0, kStandardIo}}},
      {"Synchronet's DOOR.SYS",
       Started::kSynchronet,
       DropFileKind::kDoorSys,
       kDoorSys,
       false,
       false,
       0,
       4,
       false,
       1,
       {{1, kStandardIo}}},
      {"Synchronet's DORINFO",
       Started::kSynchronet,
       DropFileKind::kDorinfo,
       kDorinfo,
       false,
       false,
       0,
       1,
       false,
       1,
       {{1, kStandardIo}}},
      {"Synchronet's DOOR.SYS COM0",
       Started::kSynchronet,
       DropFileKind::kDoorSys,
       "COM0:\n0\n8\n4\n",
       false,
       false,
       0,
       4,
       true,
       0,
       {}},
      {"Synchronet with /P:0",
       Started::kSynchronet,
       DropFileKind::kDoor32Sys,
       synchronet_door32,
       false,
       true,
       -1,
       2,
       true,
       0,
       {}},
  };
  SetLineHandOver(RecordHandOver);
  // A node that no file names and that differs from the preset 9, so the result tells where the
  // node came from: the file, the command line or this finder.
  SetFreeNodeFinder([](int, std::string*) { return 6; });
  SetDescriptorCheck(FakeDescriptors);
  for (const Case& c : cases) {
    // Comes before the fields are set below, which it would otherwise wipe out; it also removes
    // what the previous case left in the state.
    ResetState();
    SetEnvironment(c.started);
    hand_overs.clear();
    DoorState& state = State();
    // Stays only when the node counts as given on the command line; otherwise the file's node or
    // the finder's 6 must replace it.
    state.Node = 9;
    state.PortGiven = c.port_given;
    // Sets the state as the command line would have: -1 makes the call local with port 0, 1 makes
    // it remote on port 1, and without a given port both fields start at false and 0.
    state.Local = c.port_given && c.given_port < 0;
    state.Port = c.port_given && c.given_port >= 0 ? c.given_port : int16_t(0);
    const FoundBoardCall found{c.kind, Read(c.kind, c.file)};
    TakeBoardCall(found, c.node_given);
    EXPECT_EQ(state.DropFile, c.kind) << c.label;
    EXPECT_EQ(state.Node, c.node) << c.label;
    EXPECT_EQ(state.Local, c.local) << c.label;
    EXPECT_EQ(state.Port, c.port) << c.label;
    // Compares number, order and content, so a hand-over too many fails just like a wrong one.
    EXPECT_EQ(hand_overs, c.handed) << c.label;
    // The whole record is compared byte for byte, so any field of the parsed call that did not
    // reach the door's state fails the case.
    EXPECT_EQ(std::memcmp(state.ExitInfo.data(), found.call.record.data(), ExitInfoRecord::kSize),
              0)
        << c.label;
  }

  // Standard output on a pipe (a daemon's door) is no caller's line: the
  // port is unusable, and the log says why.
  standard_output_is_a_pipe = true;
  // Both ways of starting would choose standard input and output for this file, so both must
  // notice that descriptor 1 is open one way only.
  for (Started started : {Started::kPlain, Started::kSynchronet}) {
    // Created before TakeBoardCall so that its message is caught, and anew in each round so that
    // the first round's message cannot satisfy the second.
    rt::testing::RecordingLog log;
    ResetState();
    SetEnvironment(started);
    hand_overs.clear();
    TakeBoardCall({DropFileKind::kDoor32Sys, ReadDoor32Sys(enigma_door32)}, false);
    // An unusable line must not turn the call into a local one.
    EXPECT_FALSE(State().Local);
    EXPECT_EQ(hand_overs, std::vector<HandOver>({{0, kUnusable}}));
    EXPECT_TRUE(log.Has("standard output is not open for reading and writing"));
  }
  // This flag, the environment and the hooks belong to the whole process; left as they are, they
  // would change the outcome of tests run later.
  standard_output_is_a_pipe = false;
  SetEnvironment(Started::kPlain);
  SetLineHandOver(nullptr);
  SetFreeNodeFinder(nullptr);
  SetDescriptorCheck(nullptr);
}

}  // namespace
}  // namespace door
