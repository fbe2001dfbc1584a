#pragma once
// The drop files that today's boards write instead of EXITINFO.BBS:
// DOOR32.SYS (revision 1, 11 lines), DOOR.SYS (the 52-line form and the
// older 31-line one) and DORINFOn.DEF (13 lines) when it comes alone. Each
// is read from its bytes into the same in-memory record EXITINFO.BBS gives,
// plus what the door needs to choose the caller's line. A line the file does
// not give, or cannot be read, counts as zero or empty; nothing is ever
// written back into any of them.

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"

namespace door {

enum class CallLine : uint8_t {
  kLocal,    // no caller's line
  kSerial,   // a serial port, or a descriptor the board treats as one
  kTelnet,   // an inherited socket the board has already negotiated telnet on
  kUnknown,  // a DOOR32.SYS comm type this door cannot speak
};

// What a board's drop file says about the call.
struct BoardCall {
  // Only the caller's name, location, baud, security level and minutes left
  // are set; every other byte is zero. A local call has baud 0.
  ExitInfoRecord record;
  CallLine line = CallLine::kLocal;
  // DOOR.SYS and DORINFO: n of "COMn", the FOSSIL port counted from 1; 0
  // for a local call and for DOOR32.SYS.
  int com_port = 0;
  // DOOR32.SYS: the inherited descriptor of a serial or telnet line; -1 when
  // the file gives none (and always for DOOR.SYS).
  int handle = -1;
  // The board's node number; 0 when the file gives none.
  uint16_t node = 0;
};

// The line numbers (from 1) of the fields each file gives.
struct Door32SysLines {
  static constexpr int kCommType = 1;
  static constexpr int kHandle = 2;
  static constexpr int kBaud = 3;
  static constexpr int kRealName = 6;
  static constexpr int kAlias = 7;
  static constexpr int kSecurity = 8;
  static constexpr int kMinutesLeft = 9;
  static constexpr int kNode = 11;
};
struct DoorSysLines {
  static constexpr int kPort = 1;
  static constexpr int kBaud = 2;
  static constexpr int kNode = 4;
  static constexpr int kName = 10;
  static constexpr int kLocation = 11;
  static constexpr int kSecurity = 15;
  static constexpr int kMinutesLeft = 19;
};

struct DorinfoLines {
  static constexpr int kPort = 4;
  static constexpr int kBaud = 5;
  static constexpr int kFirstName = 7;
  static constexpr int kLastName = 8;
  static constexpr int kLocation = 9;
  static constexpr int kSecurity = 11;
  static constexpr int kMinutesLeft = 12;
};

// The most minutes left a drop file can give: more would look to the time
// watch like a count that wrapped below zero.
inline constexpr uint16_t kMostMinutesLeft = 32000;

BoardCall ReadDoor32Sys(std::string_view bytes);
BoardCall ReadDoorSys(std::string_view bytes);
// The port line of a DORINFO file: "COM1" to "COM9" that port, "COM0" a
// local call (com_port 0), anything else COM1. The node is the file's
// name's, not its text's: it stays 0.
BoardCall ReadDorinfoDef(std::string_view bytes);
// "DORINFO<node>.DEF".
std::string DorinfoName(int node);

}  // namespace door
