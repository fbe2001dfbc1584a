/*
 * Builds a separator line from one of three fixed tables of dark and light grey runs, which are
 * checked at compile time for width and alternating colours. SendSeparator draws a random number
 * to pick a table and sends it run by run, while SeparatorText joins the same runs into one string
 * for a given variant. Both go through RunText, so the bytes agree.
 */
#include "door/separator.h"

#include <array>
#include <string_view>

#include "door/output.h"
#include "door/random.h"

namespace door {

namespace {

constexpr uint8_t kLineCharacter = 0xc4;
// Sets the intensity again each time, because the light grey sequence before it resets all
// attributes.
constexpr std::string_view kDarkGrey = "\x1b[1;30m";
constexpr std::string_view kLightGrey = "\x1b[0;37m";
// The first run of variants 1 and 2 follows a dark grey that the caller has
// just selected, so it only sets the colour, not the intensity.
constexpr std::string_view kFirstDarkGrey = "\x1b[30m";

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

template <std::size_t N>
constexpr int RunTotal(const std::array<SeparatorRun, N>& runs) {
  int total = 0;
  for (const SeparatorRun& run : runs) total += run.length;
  return total;
}
// Two neighbours of one colour would repeat a colour sequence for nothing, and an empty run would
// send a sequence with no character after it. The loop starts at 1, so the first run's length is
// checked at the end.
template <std::size_t N>
constexpr bool Alternates(const std::array<SeparatorRun, N>& runs) {
  for (std::size_t i = 1; i < N; ++i) {
    if (runs[i].dark == runs[i - 1].dark || runs[i].length == 0) return false;
  }
  return runs[0].length != 0;
}
static_assert(RunTotal(kSeparator1) == kSeparatorLength);
static_assert(RunTotal(kSeparator2) == kSeparatorLength);
static_assert(RunTotal(kSeparator3) == kSeparatorLength);
static_assert(Alternates(kSeparator1) && Alternates(kSeparator2) && Alternates(kSeparator3));
// The short opening sequence exists for dark grey only, so the two tables sent with short_first
// must begin dark; the third begins light and is sent without it.
static_assert(kSeparator1[0].dark && kSeparator2[0].dark && !kSeparator3[0].dark);

// One run: its colour sequence, then its line characters.
std::string RunText(const SeparatorRun& run, bool first, bool short_first) {
  // For the first table, run 0 becomes ESC[30m and one line character, while the dark run of 4 at
  // index 2 gets the full ESC[1;30m.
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

}  // namespace

std::string SeparatorText(int variant) {
  switch (variant) {
    case 0:
      return RunsText(kSeparator1, true);
    case 1:
      return RunsText(kSeparator2, true);
    // Any number other than 0 or 1 gives the third table.
    default:
      return RunsText(kSeparator3, false);
  }
}

void SendSeparator() {
  // Random(3) yields 0 to 2, so the default branch stands for 2. The draw advances the door's
  // shared generator, so each separator sent shifts the picks that come after it.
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

}  // namespace door
