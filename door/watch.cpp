#include "door/watch.h"

#include <algorithm>

#include "door/ansi_screen.h"
#include "door/clock.h"
#include "door/door.h"
#include "door/drop_files.h"
#include "door/exit.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/platform/terminal.h"
#include "door/separator.h"
#include "door/snapshot.h"
#include "door/status_bar.h"
#include "runtime/error_log.h"
#include "runtime/program_end.h"

namespace door {

namespace {

constexpr int kMinutesPerDay = 1440;
constexpr int kSecondsPerDay = kMinutesPerDay * 60;
// A fallen time above this is taken as used up as well.
constexpr int kTimeUpAbove = 32000;

// Reads the clock and charges the minutes since ClockMark; gives the
// minutes charged.
int ChargeTime() {
  DoorState& state = State();
  const ClockReading now = ReadClock();

  const int now_minutes = now.hour * 60 + now.minute;
  const int mark_minutes = state.ClockMark.hour * 60 + state.ClockMark.minute;
  int elapsed = now_minutes - mark_minutes;
  if (now.hour < state.ClockMark.hour) elapsed += kMinutesPerDay;
  state.ClockMark = now;

  state.ExitInfo.SetMinutesUsed(int16_t(uint16_t(state.ExitInfo.MinutesUsed() + elapsed)));
  state.ExitInfo.SetMinutesLeft(uint16_t(state.ExitInfo.MinutesLeft() - elapsed));
  return elapsed;
}

// A message of the watch on a cleared screen, centred on the first line
// over a separator, left two seconds for the caller to read.
void ShowWatchMessage(std::string_view message) {
  ClearScreen();
  SendGotoXY(int16_t(40 - int(message.size() / 2)), 1);
  SendForeground(15);
  SendString(message);
  SendGotoXY(1, 2);
  SendForeground(8);
  SendSeparator();
  SendLine("");
  Pause(200);
}

// The watch's end of the call: the message, two seconds for the caller to
// read it, the hang-up, then the door's end with the record written back.
[[noreturn]] void EndCall(std::string_view message) {
  State().EndBegun = true;
  ShowWatchMessage(message);
  if (!State().Local) HangUp();
  EndDoor();
}

int SecondOfDay(const ClockReading& time) {
  return (time.hour * 60 + time.minute) * 60 + time.second;
}

// True when no key has come for the idle limit. A clock that went back (set
// by hand, the end of summer time) starts the idle time again; one that went
// past midnight counts on.
bool IdleTooLong(DoorState& state) {
  if (state.IdleMinutes <= 0 || state.InChat || state.EndBegun) return false;
  const ClockReading now = ReadClock();
  int idle = SecondOfDay(now) - SecondOfDay(state.IdleMark);
  if (idle < 0) {
    if (-idle < kSecondsPerDay / 2) {
      state.IdleMark = now;
      return false;
    }
    idle += kSecondsPerDay;
  }
  return idle >= state.IdleMinutes * 60;
}

// The caller has gone: the record goes back, the sysop's screen is reset and
// cleared (the line is not written to again), and the door ends.
[[noreturn]] void CarrierLost() {
  ClearBarReleasePortWriteBackRecord();
  AnsiWriteLocal("\x1b[0m\x1b[2J");
  FatalExit("CARRIER LOST!", 1,
            "the caller's line went away, or took no output for the stall time");
}

// The board or the system stops the node (SIGTERM), or a local call lost
// the sysop's terminal: the call ends as the sysop's F10 ends it, the record
// written back, exit code 0; it ends even when the modem will not hang up.
[[noreturn]] void EndOnRequest() {
  rt::LogError("the call was ended from outside (SIGTERM, or the sysop's terminal went away)");
  SuspendWatch();
  if (!State().Local) HangUp();
  EndDoor();
}

}  // namespace

void ChargeMinutesSinceMark() {
  ChargeTime();
}

int MillisecondsToNextWatch() {
  // A little after the deadline, so that the clock's hundredths show it
  // passed when the watch looks.
  constexpr int kMargin = 10;
  const DoorState& state = State();
  if (state.WatchSuspended) return -1;
  const ClockReading now = ReadClock();
  // A minute that turned after the watch last charged (between its look at
  // the clock and this one) is charged at once, not a minute late.
  if (!state.NoTimer &&
      (now.hour != state.ClockMark.hour || now.minute != state.ClockMark.minute)) {
    return kMargin;
  }
  const int into_second = now.hundredths * 10;
  int next = (60 - now.second) * 1000 - into_second;
  if (state.IdleMinutes > 0 && !state.InChat && !state.EndBegun) {
    const int idle = SecondOfDay(now) - SecondOfDay(state.IdleMark);
    // A clock that went back starts the idle time again at the next look.
    if (idle >= 0) next = std::min(next, (state.IdleMinutes * 60 - idle) * 1000 - into_second);
  }
  return std::max(0, next) + kMargin;
}

void WatchTimeAndCarrier() {
  DoorState& state = State();
  if (state.WatchSuspended) return;
  if (rt::EndOfCallRequested()) EndOnRequest();
  if (rt::BreakRequested()) {
    rt::LogError("SIGINT came: the door breaks off as with Ctrl-C");
    pc::DosBreak();
  }

  // More minutes charged at once than were left (a long shell, or a limit
  // that started at 0) would wrap the count to a huge value that never
  // falls; such a caller has no time left. Minutes that pass while the end
  // is already under way (its pause, a slow hang-up) do not begin it again.
  bool charged_past_zero = false;
  if (!state.NoTimer) {
    const uint16_t before = state.ExitInfo.MinutesLeft();
    const int elapsed = ChargeTime();
    if (elapsed > 0 && elapsed > before) {
      charged_past_zero = !state.EndBegun;
      state.ExitInfo.SetMinutesLeft(0);
    }
  }

  const uint16_t left = state.ExitInfo.MinutesLeft();
  if (state.LastTimeLeft != left && state.StatusMode == 1) DrawStatusBar();

  if ((state.LastTimeLeft >= 0 && state.LastTimeLeft > left) || charged_past_zero) {
    // Taken over before anything is shown: the output below runs this watch
    // again, and it must see no further fall.
    state.LastTimeLeft = int16_t(left);
    const int16_t now_left = state.LastTimeLeft;
    if (now_left == 2) ShowTimeWarning(kTwoMinutesWarning);
    if (now_left == 1) ShowTimeWarning(kOneMinuteWarning);
    if (now_left <= 0 || now_left > kTimeUpAbove) EndCall(kTimeUpText);
  }
  state.LastTimeLeft = int16_t(state.ExitInfo.MinutesLeft());

  if (state.StartedUp && !state.Local && !CarrierPresent()) CarrierLost();
  if (IdleTooLong(state)) EndCall(kIdleText);
}

void SuspendWatch() {
  State().WatchSuspended = true;
}

void ResumeWatch() {
  State().WatchSuspended = false;
}

bool WatchSuspended() {
  return State().WatchSuspended;
}

void NoteKey() {
  // Kept without a limit too: a sysop's console lists the minutes since.
  State().IdleMark = ReadClock();
}

int MinutesSinceLastKey() {
  int idle = SecondOfDay(ReadClock()) - SecondOfDay(State().IdleMark);
  if (idle < 0) idle += kSecondsPerDay;
  return idle / 60;
}

void ShowTimeWarning(std::string_view message) {
  DoorState& state = State();
  SaveScreen(state.WarningSnapshot);
  ShowWatchMessage(message);
  RepaintScreen(state.WarningSnapshot);
}

bool AddMinute() {
  ExitInfoRecord& record = State().ExitInfo;
  const uint16_t left = record.MinutesLeft();
  if (left >= kMostMinutes) return false;
  record.SetMinutesLeft(uint16_t(left + 1));
  record.SetMinutesUsed(int16_t(record.MinutesUsed() - 1));
  return true;
}

bool TakeMinute() {
  ExitInfoRecord& record = State().ExitInfo;
  const uint16_t left = record.MinutesLeft();
  if (left == 0) return false;
  record.SetMinutesLeft(uint16_t(left - 1));
  record.SetMinutesUsed(int16_t(record.MinutesUsed() + 1));
  return true;
}

}  // namespace door
