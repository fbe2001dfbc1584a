/*
 * Keeps one terminal's descriptor and modes where signal handlers can reach them. GuardTerminal
 * stores them and, the first time, installs the handlers. A crash handler puts the terminal back
 * and passes the signal on; a resize only sets a flag, which TakeResize hands over and clears.
 */
#include "door/platform/terminal_signals.h"

#include <unistd.h>

#include <array>
#include <csignal>
#include <cstddef>

#include "door/platform/end_signals.h"

namespace pc {

namespace {

// What the handlers may use.
int signal_tty = -1;
termios signal_saved{};
volatile sig_atomic_t resized = 0;
constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h\r\n";
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
// Indexed by signal number, so a signal added to kCrashSignals must be below 32.
std::array<struct sigaction, 32> previous_actions{};
bool installed = false;

void OnCrashSignal(int signal_number) {
  if (signal_tty >= 0) {
    tcsetattr(signal_tty, TCSANOW, &signal_saved);
    ssize_t ignored = write(signal_tty, kResetSequence, sizeof kResetSequence - 1);
    (void)ignored;
    // A further crash signal then skips the restore.
    signal_tty = -1;
  }
  // Whatever handled the signal before us (the default, a sanitizer) now
  // handles it as it would have.
  sigaction(signal_number, &previous_actions[std::size_t(signal_number)], nullptr);
  raise(signal_number);
}

void OnResize(int) {
  resized = 1;
  WakeFromSignal();  // a waiting door redraws at once
}

}  // namespace

void GuardTerminal(int tty, const termios& modes) {
  signal_saved = modes;
  signal_tty = tty;
  // Installing twice would save OnCrashSignal as its own previous action, and its raise would come
  // back to it without end.
  if (installed) return;
  installed = true;
  for (int signal_number : kCrashSignals) {
    struct sigaction action {};
    action.sa_handler = OnCrashSignal;
    sigemptyset(&action.sa_mask);
    // Leaves the signal unblocked inside its handler, so the raise there takes effect at once.
    action.sa_flags = SA_NODEFER;
    sigaction(signal_number, &action, &previous_actions[std::size_t(signal_number)]);
  }
  struct sigaction winch {};
  winch.sa_handler = OnResize;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, nullptr);
}

void UnguardTerminal() {
  signal_tty = -1;
}

bool TakeResize() {
  if (!resized) return false;
  resized = 0;
  return true;
}

}  // namespace pc
