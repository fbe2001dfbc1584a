/*
 * Checks the error texts, the exit report, the crash report and the close-down wipe. Ends of the
 * program run in child processes through EXPECT_EXIT, which compares exit code and standard error,
 * so exit steps and procedures installed there never reach the next test. For a run-time failure,
 * DumpReport prints the simulated screen after ExitReport has drawn on it. The wipe is checked
 * in-process by comparing the bytes sent to the caller.
 */
#include "door/exit.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <set>

#include "door/door.h"
#include "door/platform/text_console.h"
#include "door/test_pc.h"
#include "runtime/program.h"
#include "runtime/program_end.h"

namespace door {
namespace {

// Leading zeros must stay, as the report's address has a fixed width of four digits on each side.
TEST(Exit, HexDigits) {
  EXPECT_EQ(HexWord(0x00af), "00AF");
  EXPECT_EQ(HexByte(10), "0A");
  EXPECT_EQ(HexWord(0xffff), "FFFF");
}

// The codes stand at the edges of the category ranges, and include some, such as 7, 99 and 254,
// that have a category but no text.
TEST(Exit, CategoriesAndTexts) {
  struct Case {
    int code;
    std::string_view category;
    std::string_view text;
  } cases[] = {
      {0, "", ""},
      {1, "", ""},
      {2, "DOS Error", "File not found"},
      {7, "DOS Error", ""},
      {99, "DOS Error", ""},
      {101, "I/O Error", "Disk write error"},
      {150, "Critical Error", "Disk is write-protected"},
      {162, "Critical Error", "Hardware failure"},
      {200, "Fatal Error", "Division by zero"},
      {214, "Fatal Error", "Collection overflow error"},
      {254, "Fatal Error", ""},
      {255, "Program Halted By User", ""},
      {256, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorCategory(c.code), c.category) << c.code;
    EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
  }
}

std::string ScreenText(int rows) {
  std::string out;
  for (int row = 1; row <= rows; ++row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) {
      const uint8_t c = pc::Video().Char(column, row);
      // The square 0xfe becomes "#", a plain character for the expected patterns. It also tells
      // screen text from the text mirrored to standard error.
      text += c == 0xfe ? '#' : char(c);
    }
    // Cuts trailing blanks. For an all-blank row find_last_not_of gives npos, and npos + 1 wraps
    // to 0, which leaves an empty line.
    out += text.substr(0, text.find_last_not_of(' ') + 1) + "\n";
  }
  return out;
}

void DumpReport() {
  // Four rows hold the three report lines and one blank row, which shows that nothing follows
  // them.
  std::fprintf(stderr, "%s", ScreenText(4).c_str());
}

// The door's end as murmel's main installs it, as far as the report goes.
void InstallExitReport() {
  rt::InstallEnd({.exit_steps = {ExitReport}, .guard_crashes = true, .crash_report = CrashReport});
}

TEST(Exit, TheReportDescribesAFailureAndEndsWithOne) {
  EXPECT_EXIT(
      {
        pc::Console().SetWindow(1, 24);
        rt::SetExitProcedure(DumpReport);
        InstallExitReport();
        rt::RunError(200, 0x0123, 0x0456);
      },
      ::testing::ExitedWithCode(1),
      "\n # Error! Runtime error occurred!\n"
      "   Fatal Error \\(Division by zero\\)\n"
      "   Code = #200  Address = 0123:0456\n\n$");
  EXPECT_EXIT(
      {
        rt::SetExitProcedure(DumpReport);
        InstallExitReport();
        rt::RunError(7, 0, 0);
      },
      ::testing::ExitedWithCode(1), "   DOS Error \\(\\)\n");
}

TEST(Exit, NoReportWithoutACategoryOrAFailure) {
  // These codes have no category, so the report stays silent and the code is kept. A process
  // status holds only the low eight bits, so 256 arrives as 0.
  for (int code : {0, 1, 256}) {
    EXPECT_EXIT(
        {
          InstallExitReport();
          rt::RunError(code, 1, 2);
        },
        ::testing::ExitedWithCode(code & 0xff), "^$");
  }
  EXPECT_EXIT(
      {
        InstallExitReport();
        rt::Halt(5);
      },
      ::testing::ExitedWithCode(5), "^$");
}

// The signal picks the run-time error code: SIGFPE is reported as 200 and SIGSEGV as 204, and both
// end with exit code 1.
TEST(Exit, ACrashIsReportedAsARunTimeFailure) {
  struct Case {
    int signal_number;
    const char* report;
  } cases[] = {
      {SIGFPE, "Fatal Error \\(Division by zero\\)\n   Code = #200"},
      {SIGSEGV, "Fatal Error \\(Invalid pointer operation\\)\n   Code = #204"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          rt::SetExitProcedure(DumpReport);
          InstallExitReport();
          raise(c.signal_number);
        },
        ::testing::ExitedWithCode(1), c.report);
  }
}

// A crash writes its prepared line and ends: no exit procedure runs (the
// screen dump would come first), nothing of the report is missing.
TEST(Exit, ACrashWritesOnlyThePreparedReport) {
  // The pattern is anchored at both ends, so a screen dump or any other extra output fails it. The
  // code page 437 square arrives as its UTF-8 form, e2 96 a0, and line ends as a bare line feed.
  EXPECT_EXIT(
      {
        rt::SetExitProcedure(DumpReport);
        InstallExitReport();
        // A real fault, on a page that may only be read.
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
      },
      ::testing::ExitedWithCode(1),
      "^ \xe2\x96\xa0 Error! Runtime error occurred!\n"
      "   Fatal Error \\(Invalid pointer operation\\)\n"
      "   Code = #204  Address = [0-9A-F]{4}:[0-9A-F]{4}\n$");
  struct Case {
    int code;
    const char* line;
  } cases[] = {
      {200,
       " \xe2\x96\xa0 Error! Runtime error occurred!\n   Fatal Error (Division by zero)\n"
       "   Code = #200  Address = 0123:ABCD\n"},
      {207,
       " \xe2\x96\xa0 Error! Runtime error occurred!\n   Fatal Error (Invalid floating-point "
       "operation)\n   Code = #207  Address = 0123:ABCD\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          InstallExitReport();
          const std::string line = rt::CrashReportLine(c.code, 0x0123, 0xabcd);
          if (line != c.line) std::fputs(line.c_str(), stderr);
          // No report for a code no crash has.
          _exit(line == c.line && rt::CrashReportLine(202, 0, 0).empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$")
        << c.code;
  }
}

TEST(Exit, CloseDownWipeClearsRowByRowOnA25LineScreen) {
  testing::TestPc machine;
  ResetState();
  State().ScreenRows = 25;
  State().WatchSuspended = true;  // the time watch has tests of its own
  const std::string clear = "\x1b[0;37m\x1b[40m\x1b[2J";
  auto row = [](int r) { return "\x1b[" + std::to_string(r) + ";1H\x1b[K"; };
  std::vector<std::string> variants(4, "\x1b[0;37m");
  // The expected bytes, in the order of the cases in CloseDownWipe: upwards, downwards, from the
  // middle outwards, from the edges inwards.
  for (int r = 24; r >= 1; --r) variants[0] += row(r);
  for (int r = 1; r <= 24; ++r) variants[1] += row(r);
  for (int i = 0; i <= 12; ++i) variants[2] += row(12 + i) + row(12 - i);
  for (int d = 1; d <= 12; ++d) variants[3] += row(d) + row(25 - d);
  std::set<std::string> seen;
  // The wipe picks its variant at random, so the simulated clock is moved on each round to vary
  // the seed until all four have been seen. Should 60 rounds not bring them all, the comparison of
  // the sets below fails.
  for (int second = 0; second < 60 && seen.size() < 4; ++second) {
    machine.second = uint8_t(second);
    machine.hundredths = uint8_t(second * 7 % 100);
    machine.sent.clear();
    CloseDownWipe();
    seen.insert(machine.sent);
  }
  std::set<std::string> expected;
  for (const std::string& v : variants) expected.insert(v + clear);
  EXPECT_EQ(seen, expected);

  // At 50 rows no single row is cleared: only the colour and the full clear are sent.
  State().ScreenRows = 50;
  machine.sent.clear();
  CloseDownWipe();
  EXPECT_EQ(machine.sent, "\x1b[0;37m" + clear);
}

}  // namespace
}  // namespace door
