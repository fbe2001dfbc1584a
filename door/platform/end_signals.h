#pragma once
// SIGHUP, SIGTERM and SIGINT, the ways a call is ended from outside. Their
// handlers only set flags; the machine and the door's watch act on them at
// their next look, never in the middle of a write:
//
//   SIGHUP   the controlling terminal hung up. When that terminal is the
//            caller's line (a door on a pty as its stdio line), the caller
//            has gone: a lost carrier. When it is the sysop's terminal, the
//            call goes on without it (headless); with no caller on a line
//            (a local call) there is no one left, and the call ends.
//   SIGTERM  the board or the system stops the node: the call ends as the
//            sysop's F10 ends it.
//   SIGINT   the door breaks off as the local Ctrl-C does (exit code 255).

namespace pc {

// Installs the three handlers (once; the machine does it).
void InstallEndSignalHandlers();

// A descriptor that becomes readable when one of the signals comes (or
// WakeFromSignal is called), so that a wait in poll() ends at once however
// close to it the signal came; -1 before the handlers are installed.
// DrainSignalWakeUps() empties it again after a wait.
int SignalWakeUpDescriptor();
void DrainSignalWakeUps();
// Makes the descriptor readable; safe in a signal handler (the sysop
// terminal's resize uses it).
void WakeFromSignal();

// Whether a SIGHUP came since the last call of this.
bool TakeHangUpSignal();

// Whether the call is to end: a SIGTERM came, or RequestEndOfCall() was
// called. Stays true once it is.
bool EndOfCallRequested();
void RequestEndOfCall();

// Whether a SIGINT came. Stays true once it is.
bool BreakRequested();

}  // namespace pc
