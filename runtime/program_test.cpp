/*
 * Checks where a program looks for its directory and how its exit procedures and error line
 * behave. The directory rules are tried as tables on ChooseProgramDirectory, which gets its inputs
 * as arguments, and then on the running process with a real link, start name and environment
 * variable. The endings run in forked children through InChild, because Halt and RunError end the
 * process that calls them.
 */
#include "runtime/program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/testing.h"

namespace rt {
namespace {

TEST(Program, DirectoryIsTheExecutablesOwnEndingInASlash) {
  std::string dir = ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir.front(), '/');
  // This is the test binary's own file name, so a renamed build target fails here.
  EXPECT_EQ(ProgramName(), "runtime_tests");
}

TEST(Program, DirectoryComesFromTheEnvironmentThenTheStartNameThenTheExecutable) {
  struct Case {
    const char* home;
    const char* start_name;
    const char* start_directory;
    const char* expected;
  };
  // An input that is filled in wins over those after it. A relative one is taken from the start
  // directory and tidied: "../rumours//murmel" from "/bbs/node1" gives "/bbs/rumours/".
  const Case cases[] = {
      {"/bbs/rumours", "/bbs/node1/murmel", "/tmp", "/bbs/rumours/"},
      {"/bbs/rumours/", "", "/tmp", "/bbs/rumours/"},
      {"rumours", "", "/bbs", "/bbs/rumours/"},
      {"", "/bbs/rumours/murmel", "/tmp", "/bbs/rumours/"},
      {"", "./murmel", "/bbs/rumours", "/bbs/rumours/"},
      {"", "../rumours//murmel", "/bbs/node1", "/bbs/rumours/"},
      {"", "/murmel", "/tmp", "/"},
      {"", "", "/bbs", "/opt/rumour/bin/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        ChooseProgramDirectory(c.home, c.start_name, c.start_directory, "/opt/rumour/bin/murmel"),
        c.expected)
        << "home \"" << c.home << "\", started as \"" << c.start_name << "\"";
  }
}

TEST(Program, TheInstalledProgramTakesThePackagesStoreWhereItWouldTakeItsOwnDirectory) {
  struct Case {
    const char* home;
    const char* start_name;
    const char* start_directory;
    const char* executable;
    const char* expected;
  };
  // A directory ending in "/usr/bin/" has that part replaced by "/var/lib/rumour/", with whatever
  // root stands before it kept.
  const Case cases[] = {
      // Found through PATH, or named by its own path: the package's store.
      {"", "", "/bbs", "/usr/bin/murmel", "/var/lib/rumour/"},
      {"", "/usr/bin/murmel", "/tmp", "/usr/bin/murmel", "/var/lib/rumour/"},
      {"", "./murmel", "/usr/bin", "/usr/bin/murmel", "/var/lib/rumour/"},
      // Installed under another root (dpkg --root, a staged install).
      {"", "", "/", "/tmp/root/usr/bin/vivazu", "/tmp/root/var/lib/rumour/"},
      // The other rules come first, as before.
      {"/bbs/rumours", "", "/", "/usr/bin/murmel", "/bbs/rumours/"},
      {"", "/bbs/rumours/murmel", "/tmp", "/usr/bin/murmel", "/bbs/rumours/"},
      // Anywhere else the executable's own directory stays.
      {"", "", "/", "/usr/local/bin/murmel", "/usr/local/bin/"},
      {"", "", "/", "/home/sysop/rumour/build/murmel", "/home/sysop/rumour/build/"},
      {"", "", "/", "/usr/binary/murmel", "/usr/binary/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseProgramDirectory(c.home, c.start_name, c.start_directory, c.executable),
              c.expected)
        << c.executable << " started as \"" << c.start_name << "\"";
  }
  // An empty answer means that the directory is not an installed one.
  EXPECT_EQ(InstalledStoreDirectory("/usr/bin/"), "/var/lib/rumour/");
  EXPECT_EQ(InstalledStoreDirectory("/usr/"), "");
  EXPECT_EQ(InstalledStoreDirectory("/bin/"), "");
}

TEST(Program, ALinkToTheProgramMakesItsOwnDirectoryTheProgramDirectory) {
  testing::TempDir board;
  const std::string real = ExecutableDirectory() + "runtime_tests";
  ASSERT_EQ(symlink(real.c_str(), (board / "murmel").c_str()), 0);
  // A home variable from the caller's environment would hide the start name under test.
  unsetenv(kHomeVariable);

  RememberStartName((board / "murmel").c_str());
  EXPECT_EQ(ProgramDirectory(), board.path() + "/");
  EXPECT_EQ(ProgramName(), "murmel");
  EXPECT_EQ(ExecutableDirectory() + "runtime_tests", real);

  // The environment wins over the start name.
  setenv(kHomeVariable, "/bbs/rumours", 1);
  EXPECT_EQ(ProgramDirectory(), "/bbs/rumours/");
  unsetenv(kHomeVariable);

  // A name that is not this program, or a bare name found through PATH,
  // leaves the executable's own directory.
  testing::WriteFile(board / "other", "#!/bin/sh\n");
  // Each turn replaces the name remembered before, so the link is forgotten too and the loop ends
  // with a name that changes nothing.
  for (const std::string& name : {board / "other", board / "missing", std::string("murmel")}) {
    RememberStartName(name.c_str());
    EXPECT_EQ(ProgramDirectory(), ExecutableDirectory()) << name;
    EXPECT_EQ(ProgramName(), "runtime_tests") << name;
  }
}

// Runs `body` in a child and gives its exit code and standard output.
template <typename Body>
std::pair<int, std::string> InChild(Body body) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  // Output still buffered here would be copied by fork() and could turn up in the child's pipe.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    body();
    // Reached only when the body returns without ending the program; 99 sets that apart from the
    // codes the tests expect.
    _exit(99);
  }
  // While the parent held its own write end open, the read loop would never see the end of the
  // output.
  close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(got));
  close(pipe_fds[0]);
  int status = 0;
  // Waits after reading to the end: a child blocked on a full pipe would never exit. One killed by
  // a signal gives -1.
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// What SetExitProcedure returned when SecondProcedure was installed, so that procedure can pass
// control on.
ExitProcedure first_procedure = nullptr;

void SecondProcedure() {
  std::printf("second(%d,%d) ", CurrentExit().exit_code, CurrentExit().has_failure);
  // Installs the older procedure again, so it runs next.
  SetExitProcedure(first_procedure);
}
void FirstProcedure() {
  std::printf("first ");
}

// The code is printed with three decimal digits, 3 as 003, and the address as four hexadecimal
// digits each side.
TEST(Program, ExitProceduresRunNewestFirstThenTheErrorLine) {
  auto [code, out] = InChild([] {
    first_procedure = nullptr;
    SetExitProcedure(FirstProcedure);
    first_procedure = SetExitProcedure(SecondProcedure);
    RunError(3, 0x0123, 0x0456);
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(out, "second(3,1) first Runtime error 003 at 0123:0456\r\n");
}

// Changes the pending end in place: the error line is dropped, but the exit code 101 stays.
void ClearFailure() {
  CurrentExit().has_failure = false;
}

TEST(Program, AnExitProcedureCanTakeTheFailureOver) {
  auto [code, out] = InChild([] {
    SetExitProcedure(ClearFailure);
    RunError(101);
  });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(out, "");
  // A fresh child has no ClearFailure installed; a plain Halt prints nothing by itself.
  auto [halt_code, halt_out] = InChild([] { Halt(7); });
  EXPECT_EQ(halt_code, 7);
  EXPECT_EQ(halt_out, "");
}

}  // namespace
}  // namespace rt
