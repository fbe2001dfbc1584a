#include "door/platform/end_signals.h"

#include <signal.h>

namespace pc {

namespace {

volatile sig_atomic_t hang_up = 0;
volatile sig_atomic_t end_of_call = 0;

void OnHangUp(int) {
  hang_up = 1;
}

void OnTerminate(int) {
  end_of_call = 1;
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
  Install(SIGHUP, OnHangUp);
  Install(SIGTERM, OnTerminate);
}

bool TakeHangUpSignal() {
  if (hang_up == 0) return false;
  hang_up = 0;
  return true;
}

bool EndOfCallRequested() {
  return end_of_call != 0;
}

void RequestEndOfCall() {
  end_of_call = 1;
}

}  // namespace pc
