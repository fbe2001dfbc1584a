#pragma once
// The time limit, the inactivity limit and the carrier watch: charges the
// caller's minutes from the clock, warns at two and at one minute left, and
// ends the call when the time is up, when no key has come for the idle
// limit, or when the carrier is gone. The watch owns the time fields of the
// caller's record.

#include <cstdint>
#include <string_view>

namespace door {

// Runs at every output string and every key poll: charges the time, warns at
// two and at one minute left, ends the call when the time is up, the caller
// idle too long (never during the chat, where the sysop is) or the carrier
// gone, or as F10 does when the end of the call was asked for from outside
// (rt::EndOfCallRequested), and redraws the status bar when the time
// changed.
void WatchTimeAndCarrier();
// The milliseconds from now until the watch has something to do that no
// input brings: the next minute of the clock (the time limit charges it,
// warns and ends; the status bar shows it) or the idle limit; -1 while the
// watch is kept out. A waiting door sleeps until then (pc::SetDoorDeadline).
int MillisecondsToNextWatch();
// A key came from either side: the idle time starts again.
void NoteKey();
// Whole minutes since the last key from either side (or the call's start).
int MinutesSinceLastKey();
// Keeps the watch out until ResumeWatch: it neither charges nor ends the
// call meanwhile (the sysop's shell, a hang-up under way).
void SuspendWatch();
void ResumeWatch();
bool WatchSuspended();
// Charges the caller the minutes the clock's minute has turned since
// ClockMark (from one to the next is one, however few seconds) and moves
// the mark to now; nothing else of the watch runs.
void ChargeMinutesSinceMark();
// Shows the message to the caller for two seconds, then repaints the screen.
void ShowTimeWarning(std::string_view message);

// The sysop's time keys: one minute more, up to kMostMinutes left, or one
// less, down to 0; false when the limit stops it.
bool AddMinute();
bool TakeMinute();

inline constexpr uint16_t kMostMinutes = 1440;

inline constexpr std::string_view kTwoMinutesWarning = "You only have 2 minutes left";
inline constexpr std::string_view kOneMinuteWarning = "You only have 1 minute left";
inline constexpr std::string_view kTimeUpText = "Time's up dude!";
inline constexpr std::string_view kIdleText = "Idle too long, dude!";

// The inactivity limit unless the sysop sets another.
inline constexpr int16_t kDefaultIdleMinutes = 5;

}  // namespace door
