/*
 * Checks the parsing, formatting and choosing of line settings with tables of cases, without
 * opening any line. Two helpers build the expected values, and whole settings are compared, so a
 * field that changes by mistake fails a case as well. Good texts are also taken through their
 * canonical form and back, while refused ones must give a message holding a given part.
 */
#include "line/line_setting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace line {
namespace {

// Arguments left out take the struct's own defaults, so a case names only what its text sets.
LineSetting Descriptor(int fd, TelnetMode telnet = TelnetMode::kOff, Utf8Mode utf8 = Utf8Mode::kOff,
                       int stall = kDefaultStallSeconds) {
  LineSetting s;
  s.kind = LineKind::kDescriptor;
  s.descriptor = fd;
  s.telnet = telnet;
  s.utf8 = utf8;
  s.stall_seconds = stall;
  return s;
}

// The descriptor stays at -1 here, which the comparison relies on: a parsed setting of another
// kind must not carry a number.
LineSetting Kind(LineKind kind, std::string path = "") {
  LineSetting s;
  s.kind = kind;
  s.path = std::move(path);
  return s;
}

// Each text must give the wanted value, that value must format to the canonical text, and the
// canonical text must parse to the same value again.
TEST(ParseLineSetting, GoodSettingsAndTheirCanonicalText) {
  struct Case {
    std::string text;
    LineSetting want;
    std::string canonical;
  };
  // These settings differ from the defaults in more than kind and path, so they are built up
  // before the table.
  LineSetting stdio_telnet = Kind(LineKind::kStdio);
  stdio_telnet.telnet = TelnetMode::kNegotiate;
  LineSetting stdio_auto = Kind(LineKind::kStdio);
  stdio_auto.utf8 = Utf8Mode::kAuto;
  LineSetting tty_utf8 = Kind(LineKind::kDevice, "/dev/ttyUSB0");
  tty_utf8.utf8 = Utf8Mode::kOn;
  LineSetting door32_utf8 = Kind(LineKind::kDoor32);
  door32_utf8.utf8 = Utf8Mode::kOn;
  door32_utf8.stall_seconds = 0;
  // The table covers dropped text as well as reordering: "fd:007" loses its zeros and "stall=60"
  // disappears as the default, while "stall=0" stays. Nine digits is the longest descriptor number
  // taken, and "ttyS0" shows that a path needs no slash.
  const std::vector<Case> cases = {
      {"fd:5", Descriptor(5), "fd:5"},
      {"fd:0", Descriptor(0), "fd:0"},
      {"fd:007", Descriptor(7), "fd:7"},
      {"fd:999999999", Descriptor(999999999), "fd:999999999"},
      {"fd:5,telnet", Descriptor(5, TelnetMode::kNegotiate), "fd:5,telnet"},
      {"fd:5,negotiated,telnet", Descriptor(5, TelnetMode::kNegotiated), "fd:5,telnet,negotiated"},
      {"fd:5,utf8,telnet", Descriptor(5, TelnetMode::kNegotiate, Utf8Mode::kOn),
       "fd:5,telnet,utf8"},
      {"fd:5,utf8=auto,telnet", Descriptor(5, TelnetMode::kNegotiate, Utf8Mode::kAuto),
       "fd:5,telnet,utf8=auto"},
      {"stdio,utf8=auto", stdio_auto, "stdio,utf8=auto"},
      {"fd:5,stall=60", Descriptor(5), "fd:5"},
      {"fd:5,stall=0", Descriptor(5, TelnetMode::kOff, Utf8Mode::kOff, 0), "fd:5,stall=0"},
      {"fd:5,stall=86400", Descriptor(5, TelnetMode::kOff, Utf8Mode::kOff, 86400),
       "fd:5,stall=86400"},
      {"stdio", Kind(LineKind::kStdio), "stdio"},
      {"stdio,telnet", stdio_telnet, "stdio,telnet"},
      {"none", Kind(LineKind::kNone), "none"},
      {"door32,stall=0,utf8", door32_utf8, "door32,utf8,stall=0"},
      {"/dev/ttyUSB0,utf8", tty_utf8, "/dev/ttyUSB0,utf8"},
      {"/dev/ttyS0", Kind(LineKind::kDevice, "/dev/ttyS0"), "/dev/ttyS0"},
      {"ttyS0", Kind(LineKind::kDevice, "ttyS0"), "ttyS0"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<LineSetting> got = ParseLineSetting(c.text, &error);
    ASSERT_TRUE(got) << c.text << ": " << error;
    EXPECT_EQ(*got, c.want) << c.text;
    EXPECT_EQ(FormatLineSetting(*got), c.canonical) << c.text;
    // Passing null for the message also exercises the parser without an error string. Comparing
    // with got, already checked above, closes the round trip.
    EXPECT_EQ(ParseLineSetting(c.canonical, nullptr), got) << c.canonical;
  }
}

// Only a part of each message is compared, so the text quoted in front of it can vary with the
// case.
TEST(ParseLineSetting, BadSettingsSayWhy) {
  struct Case {
    std::string text;
    std::string message_part;
  };
  // Several cases sit just past a limit. "fd:1234567890" would fit an int but has ten digits, and
  // "stall=86401" is one second over the top. Signs and spaces fail because only digits are taken,
  // and option names must match in case.
  const std::vector<Case> cases = {
      {"", "no line given"},
      {",telnet", "no line given before the options"},
      {"fd:", "not a descriptor number"},
      {"fd:x1", "not a descriptor number"},
      {"fd:-1", "not a descriptor number"},
      {"fd: 5", "not a descriptor number"},
      {"fd:1234567890", "not a descriptor number"},
      {"fd:5,", "unknown option \"\""},
      {"fd:5,TELNET", "unknown option \"TELNET\""},
      {"fd:5,telnet,telnet", "\"telnet\" given twice"},
      {"fd:5,utf8,utf8", "\"utf8\" given twice"},
      {"fd:5,utf8,utf8=auto", "\"utf8\" given twice"},
      {"fd:5,utf8=AUTO", "unknown option \"utf8=AUTO\""},
      {"fd:5,utf8=", "unknown option \"utf8=\""},
      {"fd:5,utf8=on", "unknown option \"utf8=on\""},
      {"fd:5,stall=1,stall=2", "given twice"},
      {"fd:5,stall=", "stall= takes seconds"},
      {"fd:5,stall=86401", "stall= takes seconds"},
      {"fd:5,stall=-1", "stall= takes seconds"},
      {"fd:5,stall=123456", "stall= takes seconds"},
      {"fd:5,negotiated", "negotiated option goes with telnet"},
      {"/dev/ttyS0,telnet", "telnet option is for fd: and stdio lines only"},
      {"none,telnet", "telnet option is for fd: and stdio lines only"},
      {"door32,telnet", "door32 takes it from DOOR32.SYS"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseLineSetting(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.text << " gave " << error;
  }
}

// Runs the choice with and without an explicit text against a telnet handle, a plain one, a
// standard-input one and none. The fallback is the same device throughout, so its path shows up
// only when both other sources are absent.
TEST(ChooseLineSetting, ExplicitWinsThenInheritedThenTheDevice) {
  const InheritedHandle telnet_socket{7, true};
  const InheritedHandle serial{4, false};
  // A board that gives the caller on standard input and output.
  const InheritedHandle standard_io{-1, false, true};
  LineSetting stdio_utf8 = Kind(LineKind::kStdio);
  stdio_utf8.utf8 = Utf8Mode::kOn;
  // The descriptor and telnet mode come from the handle, UTF-8 and the 30 seconds from the text.
  LineSetting door32_utf8 = Descriptor(7, TelnetMode::kNegotiated, Utf8Mode::kOn, 30);
  LineSetting door32_auto = Descriptor(7, TelnetMode::kNegotiated, Utf8Mode::kAuto);
  struct Case {
    std::optional<std::string> explicit_text;
    std::optional<InheritedHandle> inherited;
    // Nothing here means that the choice must be refused.
    std::optional<LineSetting> want;
  };
  // "fd:3,telnet" beside a telnet handle must give plain negotiation on descriptor 3, so nothing
  // of the handle leaks into an explicit setting. "fd:x" must fail even though a usable handle is
  // there.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, Kind(LineKind::kDevice, "/dev/ttyS0")},
      {std::nullopt, telnet_socket, Descriptor(7, TelnetMode::kNegotiated)},
      {std::nullopt, serial, Descriptor(4)},
      {"fd:3,telnet", telnet_socket, Descriptor(3, TelnetMode::kNegotiate)},
      {"door32,utf8,stall=30", telnet_socket, door32_utf8},
      {"door32,utf8=auto", telnet_socket, door32_auto},
      {"door32", serial, Descriptor(4)},
      {"door32", std::nullopt, std::nullopt},
      {std::nullopt, standard_io, Kind(LineKind::kStdio)},
      {"door32,utf8", standard_io, stdio_utf8},
      {"fd:3", standard_io, Descriptor(3)},
      {"fd:x", telnet_socket, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> text;
    // The view points into the string held by the case, which outlives the call.
    if (c.explicit_text) text = *c.explicit_text;
    std::string error;
    std::optional<LineSetting> got = ChooseLineSetting(text, c.inherited, "/dev/ttyS0", &error);
    EXPECT_EQ(got, c.want) << c.explicit_text.value_or("(unset)") << ": " << error;
    // A refusal must also say why; for accepted cases the message is not checked.
    if (!c.want) {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace line
