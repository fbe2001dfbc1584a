#pragma once
// How a program ends, in one place: the exit procedures its main lists, in
// the order it lists them, and what every signal does. A main installs it
// once, before anything else can end the program; no other unit installs an
// exit procedure or signal handler. (A child program's run holds SIGINT and
// SIGQUIT off while it runs, as system() does.)
//
// The signals:
//   SIGHUP   noted (TakeHangUpSignal): the controlling terminal hung up.
//   SIGTERM  noted (EndOfCallRequested): the board or the system stops the
//            node; the program ends at its next look.
//   SIGINT   noted (BreakRequested): the break, as the local Ctrl-C.
//   SIGWINCH noted (TakeResize): the terminal changed its size.
// Their handlers only set flags and wake a wait through a self-pipe
// (SignalWakeUpDescriptor); the program acts on them at its next look, never
// in the middle of a write.
//   SIGSEGV, SIGBUS, SIGFPE, SIGILL  a crash. Only what is safe in a signal
//            handler happens: the terminal named by SetCrashTerminal gets
//            its modes and the prepared bytes back, the file named by
//            SetCrashRemovedFile goes, the prepared report line (the
//            run-time error of the matching code, the faulting address as
//            its location) goes to the report descriptor, the error log gets
//            the run-time error's line with the signal's name, and the
//            program ends with exit code 1. Nothing else of the end runs: no
//            exit procedure, no buffered output.
//   SIGABRT, SIGQUIT  the terminal is put back and the file removed the same
//            way, then the signal takes its course as it would have (the
//            default, a sanitizer).
//   SIGPIPE  ignored when asked: a write to a line that went away fails
//            with EPIPE instead.

#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/program.h"

namespace rt {

struct EndPlan {
  // Run at every end (Halt, RunError, exit()), the first listed first, each
  // once, before anything a test or the program installed with
  // SetExitProcedure after it.
  std::vector<ExitProcedure> exit_steps;
  // SIGHUP, SIGTERM, SIGINT and SIGWINCH noted instead of ending the program.
  bool note_end_signals = false;
  // The crash handlers: the terminal restored on every crash signal.
  bool guard_crashes = false;
  // With the crash handlers: the report of a crash for a run-time error code
  // (200, 204, 205, 206, 207), in code page 437, up to the faulting address,
  // which follows it as "SSSS:OOOO". Without it a crash takes its course
  // after the terminal is restored.
  std::string (*crash_report)(int code) = nullptr;
  bool ignore_broken_pipe = false;
  // SIGINT, SIGQUIT and SIGTSTP ignored, for a program that reads a
  // terminal's Ctrl-C, Ctrl-\ and Ctrl-Z as keys for another (a sysop's
  // console); SIGINT is then not noted either.
  bool ignore_terminal_keys = false;
};

// Installs `plan`: its exit steps, then its signal handlers. Once only.
void InstallEnd(const EndPlan& plan);

// The terminal a crash puts back: its descriptor, the modes it had before
// the program took it, and the bytes that reset what the program set on it
// (colours, cursor, keypad, the cursor's place below the last screen). May
// be called again with new bytes (the terminal was resized).
void SetCrashTerminal(int fd, const termios& modes, std::string_view reset_bytes);
// The terminal was put back: a crash leaves it alone.
void ClearCrashTerminal();
// A file a crash removes, as every other end does (a door's console
// socket); an empty path for none.
void SetCrashRemovedFile(std::string_view path);
// Where a crash's report line goes: standard error unless told otherwise;
// -1 for nowhere (standard error is the caller's line).
void SetCrashReportDescriptor(int fd);

// The report line a crash writes for `code` and the faulting address, as
// UTF-8 without CRs; the handler builds the same line in place. Empty when
// no report is prepared for the code.
std::string CrashReportLine(int code, uint16_t segment, uint16_t offset);

// A descriptor that becomes readable when a noted signal comes (or
// WakeFromSignal is called), so that a wait in poll() ends at once however
// close to it the signal came; -1 before the handlers are installed.
// DrainSignalWakeUps() empties it again after a wait.
int SignalWakeUpDescriptor();
void DrainSignalWakeUps();
// Makes the descriptor readable; safe in a signal handler.
void WakeFromSignal();

// Whether a SIGHUP came since the last call of this.
bool TakeHangUpSignal();
// Whether the call is to end: a SIGTERM came, or RequestEndOfCall() was
// called. Stays true once it is.
bool EndOfCallRequested();
void RequestEndOfCall();
// Whether a SIGINT came. Stays true once it is.
bool BreakRequested();
// Whether the terminal was resized since the last call of this.
bool TakeResize();

}  // namespace rt
