#pragma once
// Start-up's part for today's boards: finding the drop file that describes
// the call when there is no EXITINFO.BBS, and making its call the door's.

#include <cstdint>
#include <optional>
#include <string>

#include "door/board_drop_files.h"

namespace door {

struct FoundBoardCall {
  DropFileKind kind = DropFileKind::kDoor32Sys;
  BoardCall call;
};

// The call DOOR32.SYS describes, else DOOR.SYS's, in the DOS directory
// `drop_path` (empty or ending in a separator; names match without regard
// to case). Nothing when an EXITINFO.BBS is there, or neither file is: the
// door then reads its drop files as ever. A file that is no regular file
// counts as absent; only the first 64 KiB of one are read.
std::optional<FoundBoardCall> FindBoardCall(const std::string& drop_path);

// Tells the FOSSIL driver that a 0-based port's line is a descriptor the
// board handed over (telnet: the board negotiated already); the driver opens
// it unless FOSSIL_COM<n> names another line. The program's main installs
// the machine's; without one nothing is handed over.
using LineHandOver = void (*)(int port, int descriptor, bool telnet);
void SetLineHandOver(LineHandOver hand_over);

// Makes the call the door's: the record, the node (unless the command line
// gave one), and the port and local flag (unless "/P" gave them), handing a
// DOOR32.SYS handle over for the port. A DOOR32.SYS line the door cannot
// use (no handle, an unknown comm type) is handed over as descriptor -1, so
// the port fails to open unless FOSSIL_COM<n> names a line.
void TakeBoardCall(const FoundBoardCall& found, bool node_given);

}  // namespace door
