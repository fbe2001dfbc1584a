/*
 * Backs the clock, sleep, directory, wait and program-running interfaces with Linux system calls.
 * Most of it is one call and a conversion of its result; the long part runs a child program. There
 * the door steps back from its terminal, forks, learns over a pipe whether the exec failed, waits
 * for the child to end, and then takes the terminal back and restores its signal handling.
 */
#include "door/platform/linux_services.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

#include "runtime/dos_error.h"

namespace pc {

LocalTime LinuxClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  LocalTime t;
  t.year = uint16_t(local.tm_year + 1900);
  t.month = uint8_t(local.tm_mon + 1);
  t.day = uint8_t(local.tm_mday);
  t.weekday = uint8_t(local.tm_wday);
  t.hour = uint8_t(local.tm_hour);
  t.minute = uint8_t(local.tm_min);
  // A leap second can come as 60 and is given as 59.
  t.second = uint8_t(local.tm_sec > 59 ? 59 : local.tm_sec);
  t.hundredths = uint8_t(now.tv_nsec / 10'000'000);
  return t;
}

void LinuxSleeper::Sleep(uint32_t microseconds) {
  // 1,500,000 microseconds become 1 second and 500,000,000 nanoseconds. An interrupted nanosleep
  // writes the time left back, so the loop goes on from there.
  timespec left{time_t(microseconds / 1'000'000), long(microseconds % 1'000'000) * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

uint16_t LinuxDirectories::GetCurrent(std::string* path) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    return uint16_t(rt::DosErrorFromErrno(errno, rt::IoDirection::kRead));
  }
  *path = cwd;
  return 0;
}

bool LinuxDirectories::SetCurrent(const std::string& path) {
  return chdir(path.c_str()) == 0;
}

void PollWaiter::Wait(const WaitList& list) {
  fds_.clear();
  for (const WaitList::Entry& entry : list.Entries()) {
    short events = 0;
    if (entry.events & WaitList::kReadable) events |= POLLIN;
    if (entry.events & WaitList::kWritable) events |= POLLOUT;
    fds_.push_back({entry.descriptor, events, 0});
  }
  poll(fds_.data(), fds_.size(), list.Milliseconds());
}

std::optional<int> ChildRunner::Run(const std::string& program,
                                    const std::vector<std::string>& arguments) {
  int terminal = handover_.terminal ? handover_.terminal() : -1;
  // The child reports a failed exec through this pipe; a clean exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::nullopt;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_int {};
  struct sigaction old_quit {};
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  if (handover_.release) handover_.release();

  pid_t child = fork();
  if (child == 0) {
    // Ignored signals stay ignored across an exec, so without these resets the program would not
    // react to Ctrl-C or Ctrl-\.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    int in = terminal >= 0 ? terminal : open("/dev/null", O_RDWR);
    if (in >= 0) {
      dup2(in, 0);
      dup2(in, 1);
      dup2(in, 2);
    }
    // A terminal that is no session's (the one an attached console hands
    // over) becomes the child's controlling terminal in a session of its
    // own: the shell gets job control, and Ctrl-C and Ctrl-Z reach its
    // programs. The door's own terminal stays the door's session's.
    if (terminal >= 0 && tcgetsid(terminal) < 0 && setsid() >= 0) ioctl(0, TIOCSCTTY, 0);
    execvp(program.c_str(), argv.data());
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the door, which would otherwise
    // run and be written a second time.
    _exit(127);
  }
  // While the door held its own copy of the write end, the read below would never see the pipe's
  // end.
  close(report[1]);
  std::optional<int> result;
  if (child > 0) {
    int error = 0;
    ssize_t n;
    do {
      n = read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // No bytes means that the exec closed the pipe, so the status is the program's own: an exit
    // code, or 137 for a child killed by signal 9. A received errno leaves the result empty, as a
    // failed fork does.
    if (n <= 0) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  close(report[0]);
  if (handover_.take_back) handover_.take_back();
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

}  // namespace pc
