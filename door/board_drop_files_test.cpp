/*
 * Checks the three drop-file readers against tables of made-up files, one table per format. A
 * builder puts the fields on their lines, Joined turns the lines into bytes, the reader makes a
 * BoardCall of them, and ExpectCall holds that against an Expected. Each table runs twice, with CR
 * LF and with LF, and the label tells which run failed. One more test gives DOOR32.SYS texts as
 * raw bytes, because there the line ends and the Ctrl-Z are the subject.
 */
#include "door/board_drop_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace door {
namespace {

// Ends the last line too, so a text whose last line is left open has to be written by hand. No
// lines give an empty string, which is how the "empty" cases reach the readers.
std::string Joined(const std::vector<std::string>& lines, std::string_view end) {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(end);
  return text;
}

// What a reader should give, field by field.
struct Expected {
  CallLine line;
  // The descriptor in the DOOR32.SYS table, n of "COMn" in the other two. Each test's loop passes
  // it to ExpectCall as the matching argument and a constant as the other.
  int com_port_or_handle;
  // Already limited to 16 bits, as the reader leaves it: "115200" is expected as 65535.
  uint16_t baud;
  // Trimmed and cut as the record holds it, so at most 35 characters.
  std::string name;
  std::string location;
  uint16_t security;
  uint16_t minutes_left;
  // 0 in every DORINFO case, since that reader leaves the node alone.
  uint16_t node;
};

// The record as the reader must build it: these fields, every other byte 0.
ExitInfoRecord RecordOf(const Expected& e) {
  // Goes through the same setters as SetCommonFields, so texts and numbers are laid out the same
  // way and whole records can be compared.
  ExitInfoRecord record;
  record.SetBaud(e.baud);
  record.SetUserName(e.name);
  record.SetUserLocation(e.location);
  record.SetSecurityLevel(e.security);
  record.SetMinutesLeft(e.minutes_left);
  return record;
}

// Takes handle and com_port apart from Expected, which has a single member for both. The getters
// are compared first, so a wrong field fails under its own name, and EXPECT does not stop at a
// failure, so one run shows all the wrong fields of a case.
void ExpectCall(const BoardCall& call, const Expected& e, int handle, int com_port,
                const std::string& label) {
  EXPECT_EQ(call.line, e.line) << label;
  EXPECT_EQ(call.handle, handle) << label;
  EXPECT_EQ(call.com_port, com_port) << label;
  EXPECT_EQ(call.node, e.node) << label;
  EXPECT_EQ(call.record.UserName(), e.name) << label;
  EXPECT_EQ(call.record.UserLocation(), e.location) << label;
  EXPECT_EQ(call.record.Baud(), e.baud) << label;
  EXPECT_EQ(call.record.SecurityLevel(), e.security) << label;
  EXPECT_EQ(call.record.MinutesLeft(), e.minutes_left) << label;
  EXPECT_EQ(call.record.MinutesUsed(), 0) << label;
  // The getters cannot see stray bytes between or behind the fields; comparing all kSize bytes
  // does.
  const ExitInfoRecord wanted = RecordOf(e);
  EXPECT_EQ(std::memcmp(call.record.data(), wanted.data(), ExitInfoRecord::kSize), 0)
      << label << ": bytes outside the fields are not all zero";
}

// Longer than the 35 and 25 characters the record keeps, so the setters have to cut both texts.
const std::string kLongName(50, 'N');
const std::string kLongLocation(40, 'L');

std::vector<std::string> Door32(std::string type, std::string handle, std::string baud,
                                std::string real_name, std::string security, std::string minutes,
                                std::string node, std::string alias = "annie") {
  return {type, handle, baud, "Mystic 1.12", "42", real_name, alias, security, minutes, "1", node};
}

// The handle is read with a cap of 2147483648, one above the largest int: "99999999999" is taken
// as that cap and gives -1, while "2147483647" is kept. An unknown comm type still keeps its
// handle 9, because only a local call skips that line. An empty file has no comm type, so it must
// come out as kUnknown and not as a local call.
TEST(Door32SysTest, ReadsEachLayoutLineIntoTheCall) {
  struct Case {
    std::string label;
    std::vector<std::string> lines;
    Expected want;
  } cases[] = {
      {"telnet",
       Door32("2", "5", "38400", "Ann Example", "100", "45", "3"),
       {CallLine::kTelnet, 5, 38400, "Ann Example", "", 100, 45, 3}},
      {"serial",
       Door32("1", "0", "19200", "Bo", "10", "60", "12"),
       {CallLine::kSerial, 0, 19200, "Bo", "", 10, 60, 12}},
      {"local: no handle, baud 0",
       Door32("0", "7", "38400", "Sysop", "255", "999", "1"),
       {CallLine::kLocal, -1, 0, "Sysop", "", 255, 999, 1}},
      {"unknown comm type",
       Door32("3", "9", "2400", "Cy", "5", "5", "2"),
       {CallLine::kUnknown, 9, 2400, "Cy", "", 5, 5, 2}},
      {"blanks around values",
       Door32(" 2 ", "\t6 ", " 9600", "  Di Ng  ", "20\t", " 30 ", " 4"),
       {CallLine::kTelnet, 6, 9600, "Di Ng", "", 20, 30, 4}},
      {"overlong name cut to the record's field",
       Door32("2", "5", "38400", kLongName, "1", "1", "1"),
       {CallLine::kTelnet, 5, 38400, std::string(35, 'N'), "", 1, 1, 1}},
      {"alias when the real name is empty",
       Door32("2", "5", "38400", " ", "1", "1", "1", " annie "),
       {CallLine::kTelnet, 5, 38400, "annie", "", 1, 1, 1}},
      // A comm type that is no number is no line the door can speak.
      {"bad numbers are zero",
       Door32("two", "-5", "fast", "Ed", "-1", "4x", "$3"),
       {CallLine::kUnknown, -1, 0, "Ed", "", 0, 0, 0}},
      {"bad handle on a telnet line",
       Door32("2", "fd5", "1200", "Ed", "1", "1", "1"),
       {CallLine::kTelnet, -1, 1200, "Ed", "", 1, 1, 1}},
      {"numbers too large for their fields",
       Door32("2", "99999999999", "115200", "Ed", "70000", "99999", "65536"),
       {CallLine::kTelnet, -1, 65535, "Ed", "", 65535, kMostMinutesLeft, 65535}},
      {"largest descriptor",
       Door32("2", "2147483647", "1", "Ed", "1", "1", "1"),
       {CallLine::kTelnet, 2147483647, 1, "Ed", "", 1, 1, 1}},
      {"short: three lines", {"2", "5", "38400"}, {CallLine::kTelnet, 5, 38400, "", "", 0, 0, 0}},
      {"empty", {}, {CallLine::kUnknown, -1, 0, "", "", 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (std::string_view end : {"\r\n", "\n"}) {
      const std::string label = c.label + (end.size() == 2 ? " (CR LF)" : " (LF)");
      // DOOR32.SYS names no port, so com_port must stay at its default 0.
      ExpectCall(ReadDoor32Sys(Joined(c.lines, end)), c.want, c.want.com_port_or_handle, 0, label);
    }
  }
}

TEST(Door32SysTest, LineEndsAndTheEndOfTheFile) {
  const Expected want{CallLine::kTelnet, 5, 38400, "Ann", "", 100, 45, 3};
  struct Case {
    std::string label;
    std::string bytes;
  } cases[] = {
      {"no end on the last line", "2\r\n5\r\n38400\r\nX\r\n1\r\nAnn\r\na\r\n100\r\n45\r\n1\r\n3"},
      {"lone CR", "2\r5\r38400\rX\r1\rAnn\ra\r100\r45\r1\r3\r"},
      {"mixed ends", "2\n5\r\n38400\rX\n1\r\nAnn\na\r\n100\n45\r\n1\n3\r\n"},
      {"Ctrl-Z ends the file",
       "2\r\n5\r\n38400\r\nX\r\n1\r\nAnn\r\na\r\n100\r\n45\r\n1\r\n3\r\n"
       "\x1a"
       "9\r\n"},
      {"more lines than the layout",
       Joined(Door32("2", "5", "38400", "Ann", "100", "45", "3"), "\r\n") + "extra\r\n"},
  };
  for (const Case& c : cases) ExpectCall(ReadDoor32Sys(c.bytes), want, 5, 0, c.label);

  // A Ctrl-Z inside the layout ends it there.
  const BoardCall cut = ReadDoor32Sys("2\r\n5\r\n38400\r\nX\r\n1\r\nA\x1an\r\n");
  EXPECT_EQ(cut.record.UserName(), "A");
  EXPECT_EQ(cut.node, 0);
}

// A DOOR.SYS of `count` lines with the door's fields set; the others carry
// what boards write there.
std::vector<std::string> DoorSys(int count, std::string port, std::string baud, std::string node,
                                 std::string name, std::string location, std::string security,
                                 std::string minutes) {
  std::vector<std::string> lines = {
      port,       baud,   "8",      node,  "38400", "Y",      "Y",      "Y",
      "Y",        name,   location, "555", "555",   "SECRET", security, "12",
      "12/31/26", "2700", minutes,  "GR",  "24",    "N",      "1",      "1",
      "01/01/99", "7",    "Z",      "0",   "0",     "0",      "9999"};
  // For 52 lines this adds 21; for 31 or fewer it adds none.
  for (int i = int(lines.size()); i < count; ++i) lines.push_back("0");
  lines.resize(std::size_t(count));
  return lines;
}

// Whatever ComPort refuses becomes COM1: "COM256:" is above 255, and "COM 2:" has a blank where
// the first digit must be. "COM12:" only loses its colon and gives 12. Minutes of "1e3" are 0, not
// 1, since one odd character spoils the whole number. An empty file is a serial call on COM1 here,
// unlike the unknown line an empty DOOR32.SYS gives.
TEST(DoorSysTest, ReadsBothFormsIntoTheCall) {
  struct Case {
    std::string label;
    std::vector<std::string> lines;
    Expected want;
  } cases[] = {
      {"52 lines",
       DoorSys(52, "COM1:", "38400", "2", "Ann Example", "Leeds", "100", "45"),
       {CallLine::kSerial, 1, 38400, "Ann Example", "Leeds", 100, 45, 2}},
      {"31 lines",
       DoorSys(31, "COM2:", "14400", "7", "Bo", "Hull", "20", "60"),
       {CallLine::kSerial, 2, 14400, "Bo", "Hull", 20, 60, 7}},
      {"COM0: a local call with baud 0",
       DoorSys(52, "COM0:", "38400", "1", "Sysop", "Here", "255", "999"),
       {CallLine::kLocal, 0, 0, "Sysop", "Here", 255, 999, 1}},
      {"port without colon, lower case",
       DoorSys(52, "com3", "2400", "1", "Cy", "X", "1", "1"),
       {CallLine::kSerial, 3, 2400, "Cy", "X", 1, 1, 1}},
      {"two-digit port",
       DoorSys(52, "COM12:", "2400", "1", "Cy", "X", "1", "1"),
       {CallLine::kSerial, 12, 2400, "Cy", "X", 1, 1, 1}},
      {"port line naming no port means COM1",
       DoorSys(52, "LOCAL", "2400", "1", "Cy", "X", "1", "1"),
       {CallLine::kSerial, 1, 2400, "Cy", "X", 1, 1, 1}},
      {"port beyond 255 means COM1",
       DoorSys(52, "COM256:", "2400", "1", "Cy", "X", "1", "1"),
       {CallLine::kSerial, 1, 2400, "Cy", "X", 1, 1, 1}},
      {"port with a blank inside means COM1",
       DoorSys(52, "COM 2:", "2400", "1", "Cy", "X", "1", "1"),
       {CallLine::kSerial, 1, 2400, "Cy", "X", 1, 1, 1}},
      {"overlong name and location cut to the record's fields",
       DoorSys(52, "COM1:", "38400", "1", kLongName, kLongLocation, "1", "1"),
       {CallLine::kSerial, 1, 38400, std::string(35, 'N'), std::string(25, 'L'), 1, 1, 1}},
      {"bad numbers are zero",
       DoorSys(52, "COM1:", "fast", "one", "Ed", "X", "-3", "1e3"),
       {CallLine::kSerial, 1, 0, "Ed", "X", 0, 0, 0}},
      {"numbers too large for their fields",
       DoorSys(52, "COM1:", "115200", "300", "Ed", "X", "70000", "40000"),
       {CallLine::kSerial, 1, 65535, "Ed", "X", 65535, kMostMinutesLeft, 300}},
      {"short: ten lines",
       DoorSys(10, "COM1:", "9600", "4", "Fay", "X", "1", "1"),
       {CallLine::kSerial, 1, 9600, "Fay", "", 0, 0, 4}},
      {"empty", {}, {CallLine::kSerial, 1, 0, "", "", 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (std::string_view end : {"\r\n", "\n"}) {
      const std::string label = c.label + (end.size() == 2 ? " (CR LF)" : " (LF)");
      // This reader sets no descriptor, so handle must stay -1.
      ExpectCall(ReadDoorSys(Joined(c.lines, end)), c.want, -1, c.want.com_port_or_handle, label);
    }
  }
}

std::vector<std::string> Dorinfo(std::string port, std::string baud, std::string first,
                                 std::string last, std::string location, std::string security,
                                 std::string minutes) {
  return {"The Board", "Sy",     "Sop", port,     baud,    "0", first,
          last,        location, "1",   security, minutes, "-1"};
}

// The port line is stricter than in DOOR.SYS: once trimmed it must be exactly four characters, so
// " COM3 " is port 3 but "COM2:" falls back to COM1. The rate is the run of digits at the start,
// 2400 from "2400 BAUD,N,8,1" and none, so 0, from "fast". The last name is left out when the
// first-name line already ends with it after a blank, or equals it: "Ann Caller" with "Caller"
// stays as it is.
TEST(DorinfoTest, ReadsTheThirteenLinesIntoTheCall) {
  struct Case {
    std::string label;
    std::vector<std::string> lines;
    Expected want;
  } cases[] = {
      {"the classic form",
       Dorinfo("COM2", "2400 BAUD,N,8,1", "ANN", "CALLER", "LAKESIDE", "100", "30"),
       {CallLine::kSerial, 2, 2400, "ANN CALLER", "LAKESIDE", 100, 30, 0}},
      // ENiGMA's: COM1 with the caller on standard input and output, the
      // rate as a bare number, the real name split at its first blank.
      {"as a Linux board writes it",
       Dorinfo("COM1", "38400", "Ann", "Caller", "Lakeside", "30", "546"),
       {CallLine::kSerial, 1, 38400, "Ann Caller", "Lakeside", 30, 546, 0}},
      {"a handle alone, no location",
       Dorinfo("COM1", "38400", "annie", "", "", "30", "546"),
       {CallLine::kSerial, 1, 38400, "annie", "", 30, 546, 0}},
      {"the whole name on both lines",
       Dorinfo("COM1", "0", "Ann Caller", "Ann Caller", "X", "1", "1"),
       {CallLine::kSerial, 1, 0, "Ann Caller", "X", 1, 1, 0}},
      {"the whole name, then its last word",
       Dorinfo("COM1", "0", "Ann Caller", "Caller", "X", "1", "1"),
       {CallLine::kSerial, 1, 0, "Ann Caller", "X", 1, 1, 0}},
      {"a last name that only ends the first",
       Dorinfo("COM1", "0", "Jo Ann", "Ann", "X", "1", "1"),
       {CallLine::kSerial, 1, 0, "Jo Ann", "X", 1, 1, 0}},
      {"a first name that ends like the last",
       Dorinfo("COM1", "0", "Dean", "Ean", "X", "1", "1"),
       {CallLine::kSerial, 1, 0, "Dean Ean", "X", 1, 1, 0}},
      {"COM0: a local call with baud 0",
       Dorinfo("COM0", "38400 BAUD,N,8,1", "Sy", "Sop", "Here", "255", "999"),
       {CallLine::kLocal, 0, 0, "Sy Sop", "Here", 255, 999, 0}},
      {"a port line of another form means COM1",
       Dorinfo("COM2:", "9600", "Bo", "B", "Hull", "20", "60"),
       {CallLine::kSerial, 1, 9600, "Bo B", "Hull", 20, 60, 0}},
      {"blanks around the port line",
       Dorinfo(" COM3 ", "9600", "Bo", "B", "Hull", "20", "60"),
       {CallLine::kSerial, 3, 9600, "Bo B", "Hull", 20, 60, 0}},
      {"overlong name and location cut to the record's fields",
       Dorinfo("COM1", "1200", kLongName, "", kLongLocation, "1", "1"),
       {CallLine::kSerial, 1, 1200, std::string(35, 'N'), std::string(25, 'L'), 1, 1, 0}},
      {"bad numbers are zero, too large ones the most",
       Dorinfo("COM1", "fast", "Ed", "E", "X", "-3", "40000"),
       {CallLine::kSerial, 1, 0, "Ed E", "X", 0, kMostMinutesLeft, 0}},
      {"short: the four lines of the classic pair",
       {"BOARD", "SYSOP", "NAME", "COM1"},
       {CallLine::kSerial, 1, 0, "", "", 0, 0, 0}},
      {"empty", {}, {CallLine::kSerial, 1, 0, "", "", 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (std::string_view end : {"\r\n", "\n"}) {
      const std::string label = c.label + (end.size() == 2 ? " (CR LF)" : " (LF)");
      ExpectCall(ReadDorinfoDef(Joined(c.lines, end)), c.want, -1, c.want.com_port_or_handle,
                 label);
    }
  }
}

}  // namespace
}  // namespace door
