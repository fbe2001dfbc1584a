/*
 * Runs the door's start-up on a fake PC with temporary directories and a changed environment, then
 * checks the door state, the screen and the calls made to the FOSSIL driver. The fixture lays out
 * a minimal board call; a test alters files, variables or the fake's answers and calls Start,
 * which resets the state, sets the parameters and runs DoorStartup. Paths that end the process run
 * as gtest death tests, matched by exit code and by the text written to standard error. Hooks are
 * plain function pointers that outlive the fixture, so a test that installs one sets it back to
 * null.
 */
#include "door/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "door/ansi_screen.h"
#include "door/board_call.h"
#include "door/door.h"
#include "door/drop_files.h"
#include "door/platform/testing/fakes.h"
#include "door/platform/text_console.h"
#include "door/test_pc.h"
#include "runtime/program.h"
#include "runtime/testing.h"

namespace door {
namespace {

using rt::testing::TempDir;
using rt::testing::WriteFile;

class StartupTest : public ::testing::Test {
 protected:
  // Lays out the default call. COM2 on the fourth line of DORINFO1.DEF becomes port 1, as ports
  // count from 0, and a zero-filled EXITINFO.BBS of the right size serves as the record. RA, PB
  // and IMPACT are removed so that the environment of the test run cannot choose the board.
  void SetUp() override {
    ResetState();
    AnsiInit();
    setenv("PROBOARD", bbs.path().c_str(), 1);
    for (const char* name : {"RA", "PB", "IMPACT"}) unsetenv(name);
    WriteFile(bbs / "DORINFO1.DEF", "a\r\nb\r\nc\r\nCOM2\r\n");
    WriteFile(bbs / "EXITINFO.BBS", std::string(ExitInfoRecord::kSize, '\0'));
    // The handler captures the fixture, so a test may change rows, columns or ega right up to its
    // call of Start and the fake answers with the new values.
    video.Take(pc::kVideoInterrupt, [this](pc::Registers& r) { Video(r); });
  }

  // The reset comes first so that no node, port or flag left by the last case can satisfy the
  // checks of the next one. The table-driven tests rely on this.
  void Start(std::vector<std::string> words) {
    ResetState();
    SetParameters(std::move(words));
    DoorStartup();
  }

  // Answers as the video BIOS does. The row count goes back less one, so 25 rows give 24 in DL.
  // The adapter query arrives with 0x10 in BL: finding it unchanged means no EGA or VGA, while 3
  // means there is one. Setting mode 3 is noted but changes neither rows nor columns.
  void Video(pc::Registers& r) {
    if (r.ax == 0x1130) r.set_dl(uint8_t(rows - 1));
    if (r.ah() == 0x0f) r.set_ah(uint8_t(columns));
    if (r.ax == 0x1200 && r.bl() == 0x10) r.bx = ega ? 0x0003 : 0x0010;
    if (r.ax == 0x0003) mode_set = true;
  }

  std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) text += char(pc::Video().Char(column, row));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  testing::TestPc machine;
  // Declared after the machine, so it is built on an existing fake PC and destroyed before it.
  pc::CallRecorder video;  // the screen's size and adapter, as each test sets them
  TempDir bbs;
  int rows = 25;
  int columns = 80;
  bool ega = true;
  bool mode_set = false;
};

// One leading slash or dash is dropped, or none need be there, and the rest must match in full:
// "/TIMER" is not T, and "--T" keeps its second dash and so is not T either.
TEST_F(StartupTest, HasOptionComparesWholeWordsWithoutCase) {
  SetParameters({"t", "-24", "/x"});
  EXPECT_TRUE(HasOption("T"));
  EXPECT_TRUE(HasOption("24"));
  EXPECT_TRUE(HasOption("X"));
  EXPECT_FALSE(HasOption("25"));
  SetParameters({"/TIMER", "--T"});
  EXPECT_FALSE(HasOption("T"));
  SetParameters({});
  EXPECT_FALSE(HasOption("T"));
}

// Ports are typed from 1 and kept from 0: "/p=2" gives port 1, the same as COM2 in the drop file.
// "/P:0" and the unreadable "/PX" both mean a local call on port 0. An explicit "/N:1" beats the
// bare first word 3, and an unreadable node falls back to 1.
TEST_F(StartupTest, CommandLineForms) {
  const std::string drop = bbs.path() + "/";
  struct Case {
    std::vector<std::string> words;
    int node;
    int port;
    bool local;
    bool no_timer;
  } cases[] = {
      {{"/D:" + drop}, 1, 1, false, false},  // the first word reads as node 0: node 1
      {{"3", "/N:1", "/D:" + drop}, 1, 1, false, false},
      {{"/N:abc", "/D=" + drop}, 1, 1, false, false},
      {{"/p=2", "/d" + drop}, 1, 1, false, false},
      {{"/P:0", "/D:" + drop, "-t"}, 1, 0, true, true},
      {{"/PX", "/D:" + drop}, 1, 0, true, false},
      {{"!"}, 1, 0, true, false},
  };
  for (const Case& c : cases) {
    Start(c.words);
    EXPECT_EQ(State().Node, c.node) << c.words[0];
    EXPECT_EQ(State().Port, c.port) << c.words[0];
    EXPECT_EQ(State().Local, c.local) << c.words[0];
    EXPECT_EQ(State().NoTimer, c.no_timer) << c.words[0];
    // ResetState leaves ScreenRows at 0, so a row count here proves that start-up ran through to
    // its screen step instead of stopping early.
    EXPECT_NE(State().ScreenRows, 0) << "start-up went as far as the screen";
  }
}

// The command line beats the environment, which beats the default of 5. Zero is a real value, so
// "/I:0" replaces 12, whereas a word that is no number is passed over: "soon" leaves 5 and
// "/I:never" leaves 12.
TEST_F(StartupTest, IdleLimitFromTheEnvironmentAndTheCommandLine) {
  const std::string drop = "/D:" + bbs.path();
  struct Case {
    const char* environment;  // MURMEL_IDLE, or none
    std::vector<std::string> words;
    int minutes;
  } cases[] = {
      {nullptr, {drop}, 5},
      {"12", {drop}, 12},
      {"0", {drop}, 0},
      {"soon", {drop}, 5},
      {"12", {drop, "/I:3"}, 3},
      {"12", {drop, "/I:0"}, 0},
      {"12", {drop, "/I:never"}, 12},
  };
  for (const Case& c : cases) {
    if (c.environment != nullptr) {
      setenv("MURMEL_IDLE", c.environment, 1);
    } else {
      unsetenv("MURMEL_IDLE");
    }
    // A fixed clock makes the start of the idle count checkable: IdleMark must hold 9:41, the time
    // at which start-up ran.
    machine.hour = 9;
    machine.minute = 41;
    Start(c.words);
    EXPECT_EQ(State().IdleMinutes, c.minutes) << (c.environment ? c.environment : "-");
    EXPECT_EQ(State().IdleMark.hour, 9);
    EXPECT_EQ(State().IdleMark.minute, 41);
  }
  unsetenv("MURMEL_IDLE");
}

// A missing backslash is added and one already there is not doubled, so both spellings end as the
// same path.
TEST_F(StartupTest, DropPathGetsItsSeparator) {
  Start({"/D:" + bbs.path()});
  EXPECT_EQ(State().DropPath, bbs.path() + "\\");
  Start({"/D=" + bbs.path() + "\\"});
  EXPECT_EQ(State().DropPath, bbs.path() + "\\");
}

// With "!" the caller is made up, so neither the board variable nor a driver call is needed. The
// list of driver calls is emptied first and must still be empty afterwards.
TEST_F(StartupTest, TestModeNeedsNoDropFilesNoDriverAndNoBoard) {
  unsetenv("PROBOARD");
  machine.fossil_functions.clear();
  Start({"!", "/N:7"});
  EXPECT_TRUE(State().TestMode);
  EXPECT_EQ(State().Node, 7);
  EXPECT_EQ(State().ExitInfo.UserName(), "SysOp");
  EXPECT_EQ(State().ExitInfo.UserLocation(), "SomeWhere");
  EXPECT_EQ(State().ExitInfo.MinutesLeft(), 20);
  EXPECT_EQ(State().BbsKind, BoardKind::kNone);
  EXPECT_TRUE(machine.fossil_functions.empty());
  EXPECT_EQ(State().StatusModeText[2],
            "1:Bar  2:Chat  3:Shell                   7:Time \x18  8:Time \x19  9:Exit  10:Hangup");
}

// With both RA and PROBOARD set, PROBOARD decides the kind and the path; once it is gone, RA
// counts. Giving the port and the drop path leaves the board variable as the one thing that
// differs.
TEST_F(StartupTest, TheLastBoardVariableWins) {
  TempDir other;
  setenv("RA", other.path().c_str(), 1);
  Start({"/P:1", "/D:" + bbs.path()});
  EXPECT_EQ(State().BbsKind, BoardKind::kProBoard);
  EXPECT_EQ(State().BbsPath, bbs.path() + "\\");
  unsetenv("PROBOARD");
  Start({"/P:1", "/D:" + bbs.path()});
  EXPECT_EQ(State().BbsKind, BoardKind::kRemoteAccess);
  unsetenv("RA");
}

// Each start runs in a child process, so its exit and its state changes do not reach the next
// line. Changes made here between the checks, such as the removed variable or ega, are copied into
// the later children.
TEST_F(StartupTest, FailuresEndWithTheirCodes) {
  const std::string drop = "/D:" + bbs.path();
  EXPECT_EXIT(Start({"/P:5", drop}), ::testing::ExitedWithCode(8), "");
  EXPECT_EXIT(Start({"/P:-1", drop}), ::testing::ExitedWithCode(8), "");
  EXPECT_EXIT(Start({"/N:300", drop}), ::testing::ExitedWithCode(8), "");
  EXPECT_EXIT(Start({"/N:-1", drop}), ::testing::ExitedWithCode(8), "");
  // The directory holds DORINFO1.DEF but no DORINFO2.DEF, so node 2 finds no port information.
  EXPECT_EXIT(Start({"2", drop}), ::testing::ExitedWithCode(7), "");
  unsetenv("PROBOARD");
  EXPECT_EXIT(Start({drop}), ::testing::ExitedWithCode(2), "");
  ega = false;
  // Test mode skips the drop files and the board, which would otherwise end the start with code 2
  // here, before the adapter check is seen.
  EXPECT_EXIT(Start({"!"}), ::testing::ExitedWithCode(1), "");
}

// One call of the line hand-over hook, with a defaulted comparison so that whole lists can be
// compared with EXPECT_EQ.
struct HandedLine {
  int port;
  int descriptor;
  bool telnet;
  bool operator==(const HandedLine&) const = default;
};
// Global because LineHandOver is a plain function pointer: the lambda that fills this list cannot
// capture anything.
std::vector<HandedLine> handed_lines;

// The last line of the DOOR32.SYS text gives node 3 unless "/N:7" overrules it, and its second
// line gives descriptor 5, handed over as telnet on port 0. DOOR.SYS names COM2, hence port 1, and
// hands nothing over. A board variable sets the kind but is not required.
TEST_F(StartupTest, TodaysBoardsDropFilesNeedNoBoardAndAreNeverWrittenBack) {
  const std::string door32 = "2\n5\n38400\nBoard\n1\nAnn\nannie\n100\n45\n1\n3\n";
  const std::string door_sys = "COM2:\r\n19200\r\n8\r\n4\r\n";
  struct Case {
    std::string label;
    std::string file_name;
    std::string content;
    std::vector<std::string> words;
    bool board_variable;
    int node;
    int port;
    BoardKind kind;
    std::vector<HandedLine> handed;
  } cases[] = {
      {"door32.sys", "door32.sys", door32, {}, false, 3, 0, BoardKind::kNone, {{0, 5, true}}},
      {"node on the command line",
       "DOOR32.SYS",
       door32,
       {"/N:7"},
       false,
       7,
       0,
       BoardKind::kNone,
       {{0, 5, true}}},
      {"with a board variable",
       "DOOR32.SYS",
       door32,
       {},
       true,
       3,
       0,
       BoardKind::kProBoard,
       {{0, 5, true}}},
      {"DOOR.SYS", "DOOR.SYS", door_sys, {"2"}, false, 2, 1, BoardKind::kNone, {}},
  };
  SetLineHandOver([](int port, line::InheritedHandle handed) {
    handed_lines.push_back({port, handed.descriptor, handed.telnet});
  });
  for (const Case& c : cases) {
    TempDir drop;
    WriteFile(drop / c.file_name, c.content);
    if (c.board_variable) {
      setenv("PROBOARD", bbs.path().c_str(), 1);
    } else {
      unsetenv("PROBOARD");
    }
    // Both lists would otherwise still hold the calls of the previous case, and the checks below
    // compare them in full.
    handed_lines.clear();
    machine.fossil_functions.clear();
    std::vector<std::string> words = c.words;
    words.push_back("/D:" + drop.path());
    Start(words);
    EXPECT_EQ(State().Node, c.node) << c.label;
    EXPECT_EQ(State().Port, c.port) << c.label;
    EXPECT_FALSE(State().Local) << c.label;
    EXPECT_EQ(State().BbsKind, c.kind) << c.label;
    EXPECT_EQ(handed_lines, c.handed) << c.label;
    // Exactly one driver call is expected by now, function 0x04, whichever file described the
    // call.
    EXPECT_EQ(machine.fossil_functions, std::vector<uint8_t>{0x04}) << c.label;
    EXPECT_NE(State().ScreenRows, 0) << c.label << ": start-up went as far as the screen";
    // The record is the file's; it goes back nowhere.
    ClearBarReleasePortWriteBackRecord();
    EXPECT_EQ(rt::testing::ReadFile(drop / c.file_name), c.content) << c.label;
    EXPECT_FALSE(std::filesystem::exists(drop / "EXITINFO.BBS")) << c.label;
  }
  // The hook would otherwise stay in force for later tests, as it does across the ResetState in
  // Start.
  SetLineHandOver(nullptr);

  // With an EXITINFO.BBS there, the board variable is needed as ever.
  WriteFile(bbs / "DOOR32.SYS", door32);
  unsetenv("PROBOARD");
  EXPECT_EXIT(Start({"/D:" + bbs.path()}), ::testing::ExitedWithCode(2), "");
}

// The command line's 2 selects DORINFO2.DEF. The two name lines are joined with a space, COM1
// becomes port 0, and 30 and 546 become the security level and the minutes left. No board variable
// is set, which this kind of call permits.
TEST_F(StartupTest, ADorinfoFileAloneIsTheCallAndIsNeverWrittenBack) {
  const std::string dorinfo =
      "Board\r\nSy\r\nSop\r\nCOM1\r\n38400\r\n0\r\nAnn\r\nCaller\r\nLakeside\r\n1\r\n30\r\n"
      "546\r\n-1\r\n";
  unsetenv("PROBOARD");
  TempDir drop;
  WriteFile(drop / "DORINFO2.DEF", dorinfo);
  Start({"2", "/D:" + drop.path()});
  EXPECT_EQ(State().DropFile, DropFileKind::kDorinfo);
  EXPECT_EQ(State().Node, 2);
  EXPECT_EQ(State().Port, 0);
  EXPECT_FALSE(State().Local);
  EXPECT_EQ(State().ExitInfo.UserName(), "Ann Caller");
  EXPECT_EQ(State().ExitInfo.UserLocation(), "Lakeside");
  EXPECT_EQ(State().ExitInfo.SecurityLevel(), 30);
  EXPECT_EQ(State().ExitInfo.MinutesLeft(), 546);
  EXPECT_EQ(State().BbsKind, BoardKind::kNone);
  ClearBarReleasePortWriteBackRecord();
  EXPECT_EQ(rt::testing::ReadFile(drop / "DORINFO2.DEF"), dorinfo);
  EXPECT_FALSE(std::filesystem::exists(drop / "EXITINFO.BBS"));
}

// Synchronet puts its node's directory and its control directory in the
// door's environment: a board of its own, whose drop files are in the
// node's directory unless the command line names another.
TEST_F(StartupTest, SynchronetIsABoardWhoseNodeDirectoryHoldsTheDropFiles) {
  unsetenv("PROBOARD");
  TempDir node;
  TempDir elsewhere;
  WriteFile(node / "EXITINFO.BBS", std::string(ExitInfoRecord::kSize, '\0'));
  WriteFile(node / "DORINFO1.DEF", "a\r\nb\r\nc\r\nCOM1\r\n");
  WriteFile(elsewhere / "DOOR32.SYS", "2\n5\n38400\nBoard\n1\nAnn\nannie\n100\n45\n1\n1\n");
  setenv("SBBSNODE", node.path().c_str(), 1);
  setenv("SBBSCTRL", "/sbbs/ctrl/", 1);
  std::vector<line::InheritedHandle> handed;
  // A captureless lambda can reach a static but not a local, so the static points at this test's
  // list.
  static std::vector<line::InheritedHandle>* handed_to = nullptr;
  handed_to = &handed;
  SetLineHandOver([](int, line::InheritedHandle line) { handed_to->push_back(line); });

  // No parameters at all: the drop path has to come from SBBSNODE.
  Start({});
  EXPECT_EQ(State().DropPath, node.path() + "/");
  EXPECT_EQ(State().DropFile, DropFileKind::kExitInfo);
  EXPECT_EQ(State().BbsKind, BoardKind::kSynchronet);
  EXPECT_EQ(State().BbsPath, node.path() + "/");
  // Its DORINFO names COM1, a line it runs the door on: standard I/O.
  EXPECT_EQ(handed, std::vector<line::InheritedHandle>({{-1, false, true}}));

  handed.clear();
  // "/D:" overrules the node's directory, while the environment still says Synchronet. The usable
  // handle 5 is handed over as it is, not replaced by standard input and output.
  Start({"/D:" + elsewhere.path()});
  EXPECT_EQ(State().DropFile, DropFileKind::kDoor32Sys);
  EXPECT_EQ(handed, std::vector<line::InheritedHandle>({{5, true}}));

  // SBBSNODE alone is not Synchronet.
  unsetenv("SBBSCTRL");
  // The directory has an EXITINFO.BBS, which needs a known board, and with PROBOARD removed as
  // well there is none: code 2.
  EXPECT_EXIT(Start({"/D:" + node.path()}), ::testing::ExitedWithCode(2), "");
  unsetenv("SBBSNODE");
  // handed_to points at a local of this test, so a hook left installed would write through a
  // dangling pointer in a later one.
  SetLineHandOver(nullptr);
}

// The window always ends one row above the last, which is kept for the status bar: 50 rows give 1
// to 49, and "/24" gives 24 rows plus the bar. A width other than 80 forces a mode set; the fake
// keeps its 43 rows through it.
TEST_F(StartupTest, ScreenSetUp) {
  struct Case {
    int rows;
    int columns;
    std::vector<std::string> words;
    int screen_rows;
    bool mode_set;
  } cases[] = {
      {25, 80, {"!"}, 25, false},
      {50, 80, {"!"}, 50, false},
      {50, 80, {"!", "/24"}, 25, false},
      {43, 132, {"!"}, 43, true},
  };
  for (const Case& c : cases) {
    rows = c.rows;
    columns = c.columns;
    mode_set = false;
    Start(c.words);
    EXPECT_EQ(State().ScreenRows, c.screen_rows);
    EXPECT_EQ(pc::Console().WindowTop(), 1);
    EXPECT_EQ(pc::Console().WindowBottom(), c.screen_rows - 1);
    EXPECT_EQ(mode_set, c.mode_set);
  }
}

TEST_F(StartupTest, DetectsTheMultitasker) {
  struct Case {
    uint8_t number;
    uint16_t ax;
    MultitaskerKind kind;
  } cases[] = {
      {pc::kDosInterrupt, 0x3001, MultitaskerKind::kOs2},
      {pc::kMultiplexInterrupt, 0x160a, MultitaskerKind::kWindows},
      {pc::kSystemInterrupt, 0x1022, MultitaskerKind::kTopView},
      {pc::kDosInterrupt, 0x2b01, MultitaskerKind::kDesqView},
  };
  for (const Case& c : cases) {
    pc::CallRecorder answers;
    // Takes every interrupt, so that a probe for another multitasker is answered by this recorder
    // and not by the fake PC.
    answers.TakeAll();
    answers.Take(c.number, [&c](pc::Registers& r) {
      // Calls other than the one under test stay unanswered, so a single multitasker shows itself
      // per case.
      if (r.ax != c.ax) return;
      if (c.ax == 0x3001) r.set_al(20);
      if (c.ax == 0x160a) r.ax = 0;
      if (c.ax == 0x1022) r.bx = 1;
      if (c.ax == 0x2b01) r.set_al(0);
    });
    if (c.number != pc::kMultiplexInterrupt) {
      // AX coming back as 0x160a, unchanged from the query, is how a machine without Windows
      // answers.
      answers.Take(pc::kMultiplexInterrupt, [](pc::Registers& r) { r.ax = 0x160a; });
    }
    if (c.number != pc::kDosInterrupt) {
      answers.Take(pc::kDosInterrupt, [](pc::Registers& r) {
        // 0xff in AL is DOS refusing the date call, which tells the door that DESQview is not
        // there.
        if (r.ax == 0x2b01) r.set_al(0xff);
      });
    }
    DetectMultitasker();
    EXPECT_EQ(State().Multitasker, c.kind) << std::hex << c.ax;
  }
}

// Writes the screen's text to standard error as the program ends, so a
// death test can see what an ending routine drew.
void DumpScreenAtExit() {
  rt::SetExitProcedure([] {
    for (int row = 1; row <= pc::kMaxScreenRows; ++row) {
      std::string text;
      for (int column = 1; column <= pc::kScreenColumns; ++column) {
        const uint8_t c = pc::Video().Char(column, row);
        // Makes the screen fit a regular expression: the 0xfe bullet becomes "#", an unset cell a
        // blank, and other characters outside printable ASCII, such as box lines, a "?".
        text += c == 0xfe ? '#' : (c >= 32 && c < 127) ? char(c) : c == 0 ? ' ' : '?';
      }
      std::fprintf(stderr, "%s\n", text.substr(0, text.find_last_not_of(' ') + 1).c_str());
    }
  });
}

// The expected texts are regular expressions, hence the escaped brackets, question mark and full
// stop. They are searched for within the output, so the logo above the usage need not be spelled
// out. The "/24" line appears with 50 rows and not with 25, where the two parts must adjoin.
TEST_F(StartupTest, HelpScreen) {
  const std::string usage =
      "\n  # Usage   : door_tests \\[options\\]\n"
      "              door_tests !              - local testmode\n"
      "              door_tests \\?              - help screen\n\n"
      "  # Options : /P:<comport>              - specify comport\n"
      "              /N:<node>                 - specify nodenumber\n"
      "              /D:<path to dropfiles>    - path to EXITINFO.BBS\n"
      "              /T                        - don't use internal timer\n"
      "              /I:<minutes>              - idle limit, 0 for none\n";
  const std::string end = "\n  # For more information, please refer to the documentation\\.\n";
  struct Case {
    int rows;
    std::string expected;
  } cases[] = {
      {25, usage + end},
      {50, usage + "              /24                       - use 24 lines window\n" + end},
  };
  for (const Case& c : cases) {
    rows = c.rows;
    pc::Console().SetWindow(1, c.rows);
    SetParameters({"?"});
    EXPECT_EXIT(
        {
          DumpScreenAtExit();
          DoorStartup();
        },
        ::testing::ExitedWithCode(0), c.expected);
  }
}

TEST_F(StartupTest, HelpScreenLogoIsASquareBox) {
  rows = 25;
  pc::Console().SetWindow(1, 25);
  for (const char* word : {"?", "--help", "-h"}) {
    SetParameters({word});
    // Per row of the box: its left and right edge (columns 3 and 53), and
    // whether the row goes on past it.
    EXPECT_EXIT(
        {
          rt::SetExitProcedure([] {
            for (int row = 1; row <= 9; ++row) {
              // Writes five characters per row, such as "dabf;" for the top corners. An overlong
              // row ends in "!" and so breaks the match.
              std::fprintf(stderr, "%02x%02x%c", pc::Video().Char(3, row),
                           pc::Video().Char(53, row), pc::Video().Char(54, row) == ' ' ? ';' : '!');
            }
          });
          DoorStartup();
        },
        ::testing::ExitedWithCode(0), "dabf;b3b3;b3b3;b3b3;b3b3;b3b3;b3b3;b3b3;c0d9;")
        << word;
  }
}

// The pattern wants a line break before the message and an empty row after it; "#" in the second
// column is the dumped 0xfe bullet.
TEST_F(StartupTest, FatalMessagesStandAtTheTopLeft) {
  pc::Console().SetWindow(1, 24);
  EXPECT_EXIT(
      {
        DumpScreenAtExit();
        Start({"/P:9"});
      },
      ::testing::ExitedWithCode(8), "\n # INVALID COMPORT\n\n");
}

// Global for the same reason as handed_lines: the finder is a plain function pointer.
int free_node_answer = 0;

// "auto" is read without case and beats the bare first word, but a later "/N:7" beats it. A
// finder's 0 becomes node 1 with the reason logged; with no finder that reason cannot appear, so
// the last case expects no such line.
TEST_F(StartupTest, NodeAutoTakesTheFreeNodeAndFallsBackToOne) {
  struct Case {
    std::vector<std::string> words;
    int finder_gives;  // -1: no finder installed
    int node;
    bool logged;
  } cases[] = {
      {{"/N:auto"}, 4, 4, false},
      {{"7", "/N:AUTO"}, 4, 4, false},
      {{"/N:auto", "/N:7"}, 4, 7, false},
      {{"/N:auto"}, 0, 1, true},  // none free, or no run directory: node 1, and why
      {{"/N:auto"}, -1, 1, false},
  };
  for (const Case& c : cases) {
    rt::testing::RecordingLog log;
    free_node_answer = c.finder_gives;
    if (c.finder_gives < 0) {
      SetFreeNodeFinder(nullptr);
    } else {
      SetFreeNodeFinder([](int most, std::string* error) {
        EXPECT_EQ(most, 255);
        *error = "every node is busy";
        return free_node_answer;
      });
    }
    // Giving the port also spares the DORINFO file, which exists for node 1 alone; nodes 4 and 7
    // could not start without it.
    std::vector<std::string> words = c.words;
    words.push_back("/P:0");  // local: no line needed
    words.push_back("/D:" + bbs.path());
    Start(words);
    EXPECT_EQ(State().Node, c.node) << c.words[0];
    EXPECT_EQ(log.Has("no free node, running as node 1: every node is busy"), c.logged)
        << c.words[0];
  }
  SetFreeNodeFinder(nullptr);
}

}  // namespace
}  // namespace door
