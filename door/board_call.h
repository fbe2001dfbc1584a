#pragma once
// Finding the drop file of today's boards that describes the call when
// there is no EXITINFO.BBS; start-up makes its call the door's
// (TakeBoardCall in door/startup.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door/board_drop_files.h"

namespace door {

struct FoundBoardCall {
  DropFileKind kind = DropFileKind::kDoor32Sys;
  BoardCall call;
};

// What the drop directory held besides the call found.
struct DropFilesSeen {
  // An EXITINFO.BBS of this call is there: the door reads it as ever.
  bool exit_info = false;
  // The EXITINFO.BBS or the DORINFO file there is a left-over of an earlier
  // call.
  bool exit_info_left_over = false;
  bool dorinfo_left_over = false;
  // The full paths of the left-overs ignored, each with why.
  std::vector<std::string> left_overs;
};

// A drop file older than the newest one there by more than this is a
// left-over of an earlier call: boards remove only the file they are about
// to write. DORINFO is judged against DOOR32.SYS and DOOR.SYS only: the
// door writes EXITINFO.BBS, its companion, back after the call.
inline constexpr int kLeftOverSeconds = 60;

// The call DOOR32.SYS describes, else DOOR.SYS's, else that of
// DORINFO<node>.DEF alone, in the DOS directory `drop_path` (empty or
// ending in a separator; names match without regard to case). Nothing when
// an EXITINFO.BBS is there, or none of them is: the door then reads its drop
// files as ever. A file that is no regular file counts as absent, and so
// does a link another user planted, and a left-over (kLeftOverSeconds);
// only the first 64 KiB of one are read. DORINFO is alone only with no
// EXITINFO.BBS named there at all. A DORINFO call's node is `node`.
std::optional<FoundBoardCall> FindBoardCall(const std::string& drop_path, int node,
                                            DropFilesSeen* seen = nullptr);

}  // namespace door
