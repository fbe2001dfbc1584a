#pragma once
// Finding the drop file of today's boards that describes the call when
// there is no EXITINFO.BBS; start-up makes its call the door's
// (TakeBoardCall in door/startup.h).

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
// counts as absent, and so does a link another user planted; only the first
// 64 KiB of one are read. `has_exit_info`, when given, tells whether an
// EXITINFO.BBS was there.
std::optional<FoundBoardCall> FindBoardCall(const std::string& drop_path,
                                            bool* has_exit_info = nullptr);

}  // namespace door
