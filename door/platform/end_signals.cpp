#include "door/platform/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

namespace {

volatile sig_atomic_t hang_up = 0;
volatile sig_atomic_t end_of_call = 0;
volatile sig_atomic_t break_requested = 0;
// The self-pipe: its read end is polled, the handlers write to the other.
int wake_read = -1;
volatile sig_atomic_t wake_write = -1;

void OnHangUp(int) {
  hang_up = 1;
  WakeFromSignal();
}

void OnTerminate(int) {
  end_of_call = 1;
  WakeFromSignal();
}

void OnInterrupt(int) {
  break_requested = 1;
  WakeFromSignal();
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a blocking call carries on; the flag waits
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallEndSignalHandlers() {
  if (wake_read < 0) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      wake_read = fds[0];
      wake_write = fds[1];
    }
  }
  Install(SIGHUP, OnHangUp);
  Install(SIGTERM, OnTerminate);
  Install(SIGINT, OnInterrupt);
}

int SignalWakeUpDescriptor() {
  return wake_read;
}

void DrainSignalWakeUps() {
  if (wake_read < 0) return;
  char chunk[64];
  while (read(wake_read, chunk, sizeof chunk) > 0) {
  }
}

void WakeFromSignal() {
  const int fd = wake_write;
  if (fd < 0) return;
  const int saved = errno;
  // A full pipe is awake already.
  ssize_t ignored = write(fd, "", 1);
  (void)ignored;
  errno = saved;
}

bool TakeHangUpSignal() {
  if (hang_up == 0) return false;
  hang_up = 0;
  return true;
}

bool EndOfCallRequested() {
  return end_of_call != 0;
}

bool BreakRequested() {
  return break_requested != 0;
}

void RequestEndOfCall() {
  end_of_call = 1;
  WakeFromSignal();
}

}  // namespace pc
