#pragma once
// The door's own terminal: the PC's screen and keyboard on the controlling
// terminal (/dev/tty) and nothing else, drawn by the renderer (renderer.h),
// its keys through dos_keys. Which line is the caller's is callers_line.h's;
// the standard-error mirror stderr_mirror.h's; the signals
// runtime/program_end.h's. One door at a time takes a terminal (a lock in
// the run directory); any other runs headless.
//
// StartTerminal() takes the terminal over: raw mode for the keys, ncurses
// for the screen, the PC screen's row count from the terminal's height (25
// to 50). Video memory is drawn with redraws coalesced, from the poll and
// pause paths. The door runs headless (video memory kept, nothing drawn, no
// local key ever arriving) when there is no controlling terminal, when it is
// the caller's line, or when StartTerminal() was never called. The terminal
// is put back as it was on every way out: the exit step EndTerminal
// (machine.h) that the main lists, and a crash, which gets the terminal's
// modes and the reset bytes prepared here (runtime/program_end.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "door/platform/callers_line.h"
#include "door/platform/dos_keys.h"
#include "door/platform/os_services.h"
#include "door/platform/stderr_mirror.h"
#include "line/line.h"
#include "line/line_setting.h"

namespace pc {

class Terminal final : public Keyboard {
 public:
  // Takes the terminal over, unless headless; once only.
  void Start();
  bool Headless() const { return tty_ < 0; }

  // Keyboard: DOS key bytes from the terminal, every byte of a read in
  // order. A Ctrl-C ends the program with exit code 255 as the DOS break
  // does. Flush() drops what was typed but not read yet, and a key sequence
  // under way; the keys of a read already made (a paste) stay.
  bool KeyWaiting() override;
  uint8_t ReadKey() override;
  void Flush() override;
  // When a key sequence under way is taken as typed, on the clock of
  // MonotonicMilliseconds(); nothing when none is under way.
  std::optional<int64_t> PendingKeyDeadline() const { return keys_.PendingDeadline(); }
  int InputDescriptor() const override { return tty_; }

  void Bell();

  // Draws video memory when it changed: at once when `now`, else only when
  // the last redraw is some 20 ms ago.
  void Refresh(bool now);

  // A caller's line was opened: when it is this terminal, go headless; when
  // it is standard error, MirrorToStderr() keeps off it from now on.
  void CallersLineOpened(const line::Line& opened);

  // Hands the terminal to a child program and takes it back after.
  int Descriptor() const { return tty_; }
  void Release();
  void TakeBack();

  // Puts the terminal back as it was; nothing is drawn or read after.
  void Restore();
  // The door's end: restores the terminal, then tells standard error (once)
  // what the sysop missed: a screen cut to a small terminal, a terminal that
  // hung up.
  void End();

  // Whether the controlling terminal is the caller's line, so that its
  // hang-up is the caller's.
  bool ControllingTerminalIsCallersLine() const { return controlling_is_callers_line_; }
  // Whether the sysop's terminal went away (its reading ended) since the
  // last call of this; the terminal is headless from then on.
  bool TakeWentAway();
  // The sysop's terminal hung up: headless from now on, and said at the end.
  // Nothing when the terminal was never the sysop's.
  void LetGoAfterHangUp();

 private:
  // Reads what the terminal has without waiting; each read's bytes go to
  // the keys in order, or nowhere when `keep` is false.
  void ReadAvailable(bool keep);
  void GoHeadless();

  int tty_ = -1;
  bool started_ = false;
  bool released_ = false;
  bool drawing_ = true;
  bool controlling_is_callers_line_ = false;
  bool taken_over_ = false;  // the sysop's terminal was in use
  bool went_away_ = false;
  bool hung_up_ = false;
  bool ended_ = false;
  DosKeys keys_;
};

Terminal& TheTerminal();
inline void StartTerminal() {
  TheTerminal().Start();
}

// The clock of the key sequences' pauses.
int64_t MonotonicMilliseconds();

// What the DOS break does; the default ends the program with exit code 255.
// Tests install their own.
using BreakHandler = void (*)();
void SetBreakHandler(BreakHandler handler);
// The DOS break, as the sysop's Ctrl-C gives it at either keyboard.
void DosBreak();

}  // namespace pc
