/*
 * Charges the caller's minutes, warns and ends the door when they run out or the carrier drops,
 * and draws the sysop's status bar. The record in the door state holds the minutes, ClockMark the
 * time up to which they are charged, and LastTimeLeft the count last seen by the watch. Output
 * runs the watch again, so the watch updates its state before it shows anything. The bar is
 * written straight to video memory in the last screen row, apart from the output sent to the
 * caller.
 */
#include "door/status.h"

#include <array>

#include "door/door.h"
#include "door/drop_files.h"
#include "door/exit.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/platform/interrupts.h"
#include "door/platform/video_memory.h"
#include "door/random.h"
#include "door/sysop_keys.h"

namespace door {

namespace {

constexpr uint8_t kLineCharacter = 0xc4;
constexpr std::string_view kDarkGrey = "\x1b[1;30m";
constexpr std::string_view kLightGrey = "\x1b[0;37m";
// The first run of variants 1 and 2 follows a dark grey that the caller has
// just selected, so it only sets the colour, not the intensity.
constexpr std::string_view kFirstDarkGrey = "\x1b[30m";

constexpr int kMinutesPerDay = 1440;
// A fallen time above this is taken as used up as well.
constexpr int kTimeUpAbove = 32000;

constexpr SeparatorRun D(uint8_t length) {
  return {true, length};
}
constexpr SeparatorRun L(uint8_t length) {
  return {false, length};
}

constexpr std::array kSeparator1 = {D(1), L(1), D(4), L(1), D(1), L(10), D(1), L(1),
                                    D(4), L(2), D(7), L(9), D(6), L(1),  D(4), L(2),
                                    D(6), L(3), D(2), L(7), D(2), L(1),  D(3)};
constexpr std::array kSeparator2 = {D(1), L(1), D(1), L(6), D(1), L(2), D(15), L(1), D(1),
                                    L(1), D(1), L(2), D(3), L(1), D(1), L(15), D(1), L(2),
                                    D(2), L(1), D(9), L(1), D(3), L(5), D(2)};
constexpr std::array kSeparator3 = {L(10), D(1), L(1), D(13), L(1), D(2), L(12), D(1), L(2), D(2),
                                    L(1),  D(9), L(2), D(3),  L(7), D(1), L(2),  D(7), L(1), D(1)};

// Evaluated by the compiler for the checks below, so a mistyped run length stops the build.
template <std::size_t N>
constexpr int RunTotal(const std::array<SeparatorRun, N>& runs) {
  int total = 0;
  for (const SeparatorRun& run : runs) total += run.length;
  return total;
}
// Refuses neighbours of the same shade and empty runs. The loop starts at the second run, so the
// return value covers the length of the first.
template <std::size_t N>
constexpr bool Alternates(const std::array<SeparatorRun, N>& runs) {
  for (std::size_t i = 1; i < N; ++i) {
    if (runs[i].dark == runs[i - 1].dark || runs[i].length == 0) return false;
  }
  return runs[0].length != 0;
}
// Each table adds up to 79 characters, so a separator begun in column 1 ends one short of the 80th
// column.
static_assert(RunTotal(kSeparator1) == kSeparatorLength);
static_assert(RunTotal(kSeparator2) == kSeparatorLength);
static_assert(RunTotal(kSeparator3) == kSeparatorLength);
static_assert(Alternates(kSeparator1) && Alternates(kSeparator2) && Alternates(kSeparator3));
// The short first colour sequence exists for dark runs alone, so the variants that use it must
// start dark; the third starts light and is sent without it.
static_assert(kSeparator1[0].dark && kSeparator2[0].dark && !kSeparator3[0].dark);

// One run: its colour sequence, then its line characters.
std::string RunText(const SeparatorRun& run, bool first, bool short_first) {
  std::string text(run.dark ? (first && short_first ? kFirstDarkGrey : kDarkGrey) : kLightGrey);
  text.append(run.length, char(kLineCharacter));
  return text;
}

template <std::size_t N>
void SendRuns(const std::array<SeparatorRun, N>& runs, bool short_first) {
  for (std::size_t i = 0; i < N; ++i) SendString(RunText(runs[i], i == 0, short_first));
}

template <std::size_t N>
std::string RunsText(const std::array<SeparatorRun, N>& runs, bool short_first) {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) text += RunText(runs[i], i == 0, short_first);
  return text;
}

// ScreenRows is 0 until start-up has read the screen; writing to such a row would fall outside
// video memory.
bool StatusRowValid() {
  const int row = State().ScreenRows;
  return row >= 1 && row <= pc::kMaxScreenRows;
}

std::string RightBlock() {
  const DoorState& state = State();
  std::string block = "sec:" + NumberToText(state.ExitInfo.SecurityLevel());
  block += "  baud:";
  block += state.ExitInfo.Baud() == 0 ? std::string("local") : NumberToText(state.ExitInfo.Baud());
  block += "  node:" + NumberToText(state.Node);
  block += "  time:" + NumberToText(state.ExitInfo.MinutesLeft());
  return block;
}

// Reads the clock and charges the minutes since ClockMark; gives the
// minutes charged.
int ChargeTime() {
  DoorState& state = State();
  const ClockReading now = ReadClock();

  const int now_minutes = now.hour * 60 + now.minute;
  const int mark_minutes = state.ClockMark.hour * 60 + state.ClockMark.minute;
  // Past midnight the difference is negative: from 23:58 to 0:03 it is 3 - 1438 = -1435, and
  // adding 1440 gives 5.
  int elapsed = now_minutes - mark_minutes;
  if (now.hour < state.ClockMark.hour) elapsed += kMinutesPerDay;
  state.ClockMark = now;

  state.ExitInfo.SetMinutesUsed(int16_t(uint16_t(state.ExitInfo.MinutesUsed() + elapsed)));
  // The count is unsigned and wraps: 3 left less 5 gives 65534. The watch compares with the count
  // from before the charge to catch this.
  state.ExitInfo.SetMinutesLeft(uint16_t(state.ExitInfo.MinutesLeft() - elapsed));
  return elapsed;
}

// Set once the time-up sequence has begun; it does not return.
bool time_up_begun = false;

// The flag is set before the first output, because output and the pause run the watch again, and a
// minute charged then would start a second ending inside this one. The pause comes before the
// hang-up so that the caller can read the text.
[[noreturn]] void TimeUp() {
  time_up_begun = true;
  ClearScreen();
  SendGotoXY(33, 1);
  SetForeground(15);
  SendString(kTimeUpText);
  SendGotoXY(1, 2);
  SetForeground(8);
  SendSeparator();
  SendLine("");
  Pause(200);
  if (!State().Local) HangUp();
  EndDoor();
}

}  // namespace

// Gives the same bytes as SendSeparator for a chosen variant, without the random choice; numbers
// other than 0 and 1 give the third.
std::string SeparatorText(int variant) {
  switch (variant) {
    case 0:
      return RunsText(kSeparator1, true);
    case 1:
      return RunsText(kSeparator2, true);
    default:
      return RunsText(kSeparator3, false);
  }
}

void AccountTime() {
  ChargeTime();
}

// While suspended it returns without moving ClockMark, so the whole suspended span is charged in
// one go on the next run.
void WatchTimeAndCarrier() {
  DoorState& state = State();
  if (state.WatchSuspended) return;

  // More minutes charged at once than were left (a long shell, or a limit
  // that started at 0) would wrap the count to a huge value that never
  // falls; such a caller has no time left. Minutes that pass while the end
  // is already under way (its pause, a slow hang-up) do not begin it again.
  bool charged_past_zero = false;
  if (!state.NoTimer) {
    const uint16_t before = state.ExitInfo.MinutesLeft();
    const int elapsed = ChargeTime();
    if (elapsed > 0 && elapsed > before) {
      // Needed when the count was already 0: it stays 0, so no fall is seen below, and this flag
      // alone leads to the ending.
      charged_past_zero = !time_up_begun;
      state.ExitInfo.SetMinutesLeft(0);
    }
  }

  const uint16_t left = state.ExitInfo.MinutesLeft();
  if (state.LastTimeLeft != left && state.StatusMode == 1) DrawStatusBar();

  // Only a fall counts, so added time shows no warning. A negative LastTimeLeft is no earlier
  // value to compare with.
  if ((state.LastTimeLeft >= 0 && state.LastTimeLeft > left) || charged_past_zero) {
    // Taken over before anything is shown: the output below runs this watch
    // again, and it must see no further fall.
    state.LastTimeLeft = int16_t(left);
    // A copy, since the watch run from within a warning may lower LastTimeLeft to 1 and show that
    // warning itself; testing the field again would repeat it.
    const int16_t now_left = state.LastTimeLeft;
    if (now_left == 2) ShowTimeWarning(kTwoMinutesWarning);
    if (now_left == 1) ShowTimeWarning(kOneMinuteWarning);
    // Counts above 32767 turn negative in 16 bits and meet the first test; 32001 to 32767 meet the
    // second.
    if (now_left <= 0 || now_left > kTimeUpAbove) TimeUp();
  }
  // Read anew, not taken from the earlier copy: minutes may have been charged during a warning.
  state.LastTimeLeft = int16_t(state.ExitInfo.MinutesLeft());

  if (state.CarrierWatch && !state.Local && !CarrierPresent()) {
    WriteBackDropFile();
    // Set before the screen is cleared, so that the watch run by that output skips the carrier
    // test and does not come back here.
    state.Local = true;
    ResetAndClear();
    FatalExit("CARRIER LOST!", 1);
  }
}

void ShowTimeWarning(std::string_view message) {
  DoorState& state = State();
  SaveScreen(state.PopupSnapshot);
  ClearScreen();
  // Centres the text: 20 characters start in column 30. The length is made an int first, as an
  // unsigned difference would wrap for a long message.
  SendGotoXY(int16_t(40 - int(message.size() / 2)), 1);
  SetForeground(15);
  SendString(message);
  SendGotoXY(1, 2);
  SetForeground(8);
  SendSeparator();
  SendLine("");
  Pause(200);
  RepaintScreen(state.PopupSnapshot);
}

// The caller must have selected dark grey just before, as both callers here do with
// SetForeground(8); two variants open with a sequence that leaves the intensity alone.
void SendSeparator() {
  switch (Random(kSeparatorVariants)) {
    case 0:
      SendRuns(kSeparator1, true);
      break;
    case 1:
      SendRuns(kSeparator2, true);
      break;
    default:
      SendRuns(kSeparator3, false);
      break;
  }
}

// The cursor is saved and put back, so a redraw in the middle of output does not move the text.
// The row is blanked first, so a shorter text leaves nothing of a longer one.
void DrawStatusBar() {
  DoorState& state = State();
  if (!StatusRowValid()) return;
  int column = 1;
  int row = 1;
  GetLocalCursor(column, row);

  const int status_row = state.ScreenRows;
  for (int c = 1; c <= pc::kScreenColumns; ++c) {
    pc::Video().Char(c, status_row) = ' ';
    pc::Video().Attr(c, status_row) = kStatusTextAttr;
  }
  pc::Video().Char(1, status_row) = kStatusMarker;
  pc::Video().Attr(1, status_row) = kStatusMarkerAttr;

  if (state.StatusMode == 1) {
    PutStatusText(2, state.ExitInfo.UserName() + " of " + state.ExitInfo.UserLocation());
    // Blanks columns 38 to 79, cutting off a long name and location before the right block goes
    // there.
    PutStatusText(38, std::string(42, ' '));
    const std::string block = RightBlock();
    // Right-aligned to end in column 79: a block of 35 characters starts in column 45.
    PutStatusText(uint8_t(80 - block.size()), block);
  } else if (state.StatusMode > 1 && std::size_t(state.StatusMode) < state.StatusText.size()) {
    PutStatusText(2, state.StatusText[std::size_t(state.StatusMode)]);
  }

  SetLocalCursor(column, row);
}

// Replaces characters and keeps the colours already in the row. Text running past column 80 is
// cut, not wrapped.
void PutStatusText(uint8_t column, std::string_view text) {
  if (!StatusRowValid() || column < 1) return;
  const int row = State().ScreenRows;
  for (std::size_t i = 0; i < text.size() && column + i <= std::size_t(pc::kScreenColumns); ++i) {
    pc::Video().Char(int(column + i), row) = uint8_t(text[i]);
  }
}

void ClearStatusRow() {
  if (!StatusRowValid()) return;
  const int row = State().ScreenRows;
  for (int column = 1; column <= pc::kScreenColumns; ++column) {
    pc::Video().Char(column, row) = ' ';
    pc::Video().Attr(column, row) = 0x07;
  }
}

}  // namespace door
