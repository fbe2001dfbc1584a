/*
 * Checks the ways a program can end by running each of them in a child process: gtest's
 * EXPECT_EXIT takes the statement there, so the exit steps, handlers and flags installed stay out
 * of the test program, and each child can call InstallEnd once. What the child leaves behind is
 * the evidence: its exit code or the signal that killed it, the marks on its standard error, the
 * bytes and modes of a pseudo-terminal the parent also holds, and the log file.
 */
#include "runtime/program_end.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/error_log.h"
#include "runtime/program.h"

namespace rt {
namespace {

// Standard error because that is the stream EXPECT_EXIT matches; it is unbuffered, so the marks
// come out in the order of the calls.
void Say(const char* text) {
  std::fputs(text, stderr);
}
void StepOne() {
  Say("1");
}
void StepTwo() {
  Say("2");
}
void StepThree() {
  Say("3");
}
// Halts from inside an exit step. The expected "1h3" with code 4 shows that this step is not
// entered a second time and that the new code replaces the first.
void HaltAgain() {
  Say("h");
  Halt(4);
}
// Set before InstallEnd, yet expected after the plan's steps: the "b" follows "123" for Halt and
// RunError and is absent for a plain exit().
void InstalledBefore() {
  Say("b");
}

TEST(ProgramEnd, TheStepsRunInTheirOrderOnceAtEveryEnd) {
  struct Case {
    const char* name;
    void (*end)();
    int code;
    // A regular expression for the whole of standard error. The one for the run-time error has no
    // closing "$", so more text may follow the marks.
    const char* order;
  } cases[] = {
      {"halt", [] { Halt(3); }, 3, "^123b$"},
      {"exit()", [] { std::exit(5); }, 5, "^123$"},
      {"run-time error", [] { RunError(201, 0, 0); }, 201, "^123b"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          SetExitProcedure(InstalledBefore);
          InstallEnd({.exit_steps = {StepOne, StepTwo, StepThree}});
          c.end();
        },
        ::testing::ExitedWithCode(c.code), c.order)
        << c.name;
  }
  // A step that halts again: the new code, and the rest still run.
  EXPECT_EXIT(
      {
        InstallEnd({.exit_steps = {StepOne, HaltAgain, StepThree}});
        Halt(0);
      },
      ::testing::ExitedWithCode(4), "^1h3$");
}

// Looks without waiting, as the timeout is 0. A hang-up or an error also counts as readable, so a
// reader must still check what read() returns.
bool Readable(int fd) {
  pollfd in = {fd, POLLIN, 0};
  return poll(&in, 1, 0) == 1;
}

// Raises each noted signal: its flag is set (once, or for good) and the
// wait is woken. The exit code tells.
void RaiseTheNotedSignals() {
  InstallEnd({.exit_steps = {}, .note_end_signals = true});
  // Asked for after InstallEnd, since the descriptor is -1 until the handlers are in place.
  const int wake = SignalWakeUpDescriptor();
  bool ok = wake >= 0 && !Readable(wake) && !TakeHangUpSignal() && !EndOfCallRequested() &&
            !BreakRequested() && !TakeResize();
  struct Case {
    int signal_number;
    bool (*flag)();
    // False for the Take functions, whose call clears the flag (true, then false); true for the
    // flags that stay set (true, then true).
    bool stays;
  } cases[] = {
      {SIGHUP, TakeHangUpSignal, false},
      {SIGWINCH, TakeResize, false},
      {SIGTERM, EndOfCallRequested, true},
      {SIGINT, BreakRequested, true},
  };
  for (const Case& c : cases) {
    // raise() returns only after the handler has run, so the flag and the descriptor can be looked
    // at straight away.
    raise(c.signal_number);
    const bool woke = Readable(wake);
    // Emptied in each turn; otherwise the wake-up of one signal would pass for that of the next.
    DrainSignalWakeUps();
    const bool first = c.flag();
    const bool second = c.flag();
    if (!woke || Readable(wake) || !first || second != c.stays) {
      std::fprintf(stderr, "signal %d\n", c.signal_number);
      ok = false;
    }
  }
  _exit(ok ? 0 : 1);
}

TEST(ProgramEnd, NotedSignalsSetTheirFlagAndWakeTheWait) {
  EXPECT_EXIT(RaiseTheNotedSignals(), ::testing::ExitedWithCode(0), "^$");
}

// A sysop's console: the terminal's Ctrl-C, Ctrl-\ and Ctrl-Z neither end
// nor stop it, and are not taken as the break.
void RaiseTheTerminalKeys() {
  // The other two options are on as well, to show that ignoring wins over noting SIGINT and over
  // the crash handler for SIGQUIT.
  InstallEnd({.exit_steps = {},
              .note_end_signals = true,
              .guard_crashes = true,
              .ignore_terminal_keys = true});
  // Getting past this loop is part of the check: SIGQUIT would otherwise kill the child and
  // SIGTSTP stop it.
  for (int signal_number : {SIGINT, SIGQUIT, SIGTSTP}) raise(signal_number);
  _exit(BreakRequested() || Readable(SignalWakeUpDescriptor()) ? 1 : 0);
}

TEST(ProgramEnd, TheTerminalKeysCanBeLeftToTheProgram) {
  EXPECT_EXIT(RaiseTheTerminalKeys(), ::testing::ExitedWithCode(0), "^$");
}

// A terminal of the test's own, in raw mode as the door keeps its own.
struct Pty {
  int master = -1;
  int slave = -1;
  termios cooked{};

  Pty() {
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    // The modes are saved before the switch to raw; they are what the crash handler is later told
    // to put back.
    tcgetattr(slave, &cooked);
    termios raw = cooked;
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  // Takes what is waiting and no more. The parent's own open slave keeps the line from hanging up
  // when the child ends.
  std::string Received() const {
    std::string got;
    char chunk[256];
    while (Readable(master)) {
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, std::size_t(n));
    }
    return got;
  }
  bool Cooked() const {
    termios now{};
    tcgetattr(slave, &now);
    // The ICANON test makes a failed tcgetattr, which leaves the flags zero, count as not cooked.
    return (now.c_lflag & (ICANON | ECHO)) == (cooked.c_lflag & (ICANON | ECHO)) &&
           (now.c_lflag & ICANON) != 0;
  }
};

// A report function that gives no text: the crash still ends with exit code 1, but nothing reaches
// standard error.
std::string NoReport(int) {
  return {};
}

TEST(ProgramEnd, ACrashPutsTheTerminalBack) {
  struct Case {
    const char* name;
    int signal_number;
    bool reported;
  } cases[] = {
      {"segmentation fault", SIGSEGV, true},
      {"bus error", SIGBUS, true},
      {"abort", SIGABRT, false},
  };
  for (const Case& c : cases) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    ASSERT_FALSE(pty.Cooked());
    // Modes belong to the terminal and not to a descriptor, so what the child restores shows in
    // the parent. StepOne is listed to prove that it does not run: its "1" would break the "^$" of
    // the reported cases.
    auto crash = [&] {
      InstallEnd({.exit_steps = {StepOne}, .guard_crashes = true, .crash_report = NoReport});
      SetCrashTerminal(pty.slave, pty.cooked, "old");
      SetCrashTerminal(pty.slave, pty.cooked, "\x1b[0mRESET");  // the newest bytes count
      raise(c.signal_number);
    };
    if (c.reported) {
      EXPECT_EXIT(crash(), ::testing::ExitedWithCode(1), "^$") << c.name;
    } else {
      EXPECT_EXIT(crash(), ::testing::KilledBySignal(c.signal_number), "") << c.name;
    }
    EXPECT_EQ(pty.Received(), "\x1b[0mRESET") << c.name;
    EXPECT_TRUE(pty.Cooked()) << c.name;
  }
}

TEST(ProgramEnd, AClearedTerminalIsLeftAlone) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  EXPECT_EXIT(
      {
        InstallEnd({.exit_steps = {}, .guard_crashes = true, .crash_report = NoReport});
        SetCrashTerminal(pty.slave, pty.cooked, "RESET");
        ClearCrashTerminal();
        SetCrashReportDescriptor(-1);
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(1), "^$");
  EXPECT_EQ(pty.Received(), "");
  EXPECT_FALSE(pty.Cooked());
}

std::string Report(int code) {
  return "crash " + std::to_string(code) + " at ";
}

// The seconds since the epoch of a log file line's stamp
// ("2026-12-31T23:59:59+0530 ..."), -1 when it has none.
long StampSeconds(const std::string& line) {
  std::tm fields{};
  int offset = 0;
  // "%5d" reads the zone with its sign as one decimal number, "+0530" as 530.
  if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%5d", &fields.tm_year, &fields.tm_mon,
                  &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &offset) != 7) {
    return -1;
  }
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  // 530 gives 5 * 3600 + 30 * 60 = 19800 seconds. Division and remainder both keep the sign, so
  // zones west of Greenwich come out negative.
  const long east = (offset / 100) * 3600 + (offset % 100) * 60;
  // timegm() takes the local fields as UTC, which is too late by the zone's offset east.
  return long(timegm(&fields)) - east;
}

// The crash's line goes to the log file as any other line would, with the
// node and the caller in front and the local time (a zone with half hours)
// of the moment, though the handler uses none of the C library's time code.
TEST(ProgramEnd, ACrashIsLoggedAsARunTimeError) {
  char directory[] = "/tmp/program-end-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string path = std::string(directory) + "/crash.log";
  const long before = long(std::time(nullptr));
  // POSIX zone strings count westwards, so "XST-05:30" is the zone logged as +0530. The ordinary
  // line comes first to give the crash's line a model to match.
  EXPECT_EXIT(
      {
        setenv("TZ", "XST-05:30", 1);
        tzset();
        setenv(kLogVariable, path.c_str(), 1);
        OpenErrorLog("crashtest");
        InstallEnd({.exit_steps = {}, .guard_crashes = true, .crash_report = Report});
        SetLogNode(3);
        SetLogCaller("Ann \x01");
        LogError("an ordinary line");
        SetCrashReportDescriptor(-1);
        raise(SIGFPE);
      },
      ::testing::ExitedWithCode(1), "^$");
  std::ifstream file(path);
  std::string ordinary;
  std::string crash;
  std::getline(file, ordinary);
  std::getline(file, crash);
  std::remove(path.c_str());
  rmdir(directory);
  // The four backslashes stand for one in the log: the caller's control character is written there
  // as the text \x01.
  const std::string tail = "crashtest\\[[0-9]+\\]: node 3, caller Ann \\\\x01: ";
  EXPECT_THAT(ordinary,
              ::testing::MatchesRegex("[-0-9T:]{19}\\+0530 " + tail + "an ordinary line"));
  // raise() involves no faulting address, hence 0000:0000.
  EXPECT_THAT(crash, ::testing::MatchesRegex("[-0-9T:]{19}\\+0530 " + tail +
                                             "run-time error at 0000:0000: DOS error 200, a "
                                             "crash on SIGFPE \\(exit code 1\\)"));
  const long ordinary_at = StampSeconds(ordinary);
  const long crash_at = StampSeconds(crash);
  EXPECT_LE(before, ordinary_at);
  EXPECT_LE(ordinary_at, crash_at);
  EXPECT_LE(crash_at, long(std::time(nullptr)));
}

}  // namespace
}  // namespace rt
