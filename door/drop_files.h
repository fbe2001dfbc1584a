#pragma once
// The board's drop files: DORINFO<node>.DEF for the port, EXITINFO.BBS for
// the caller's record, which is written back with the time used. The
// readers only read; start-up decides what a missing file means.

#include <optional>
#include <string>

#include "door/board_drop_files.h"
#include "door/door.h"

namespace door {

// The caller's line as the fourth line of the DORINFO file names it: COM1
// to COM9 a port, COM0 a local call, anything else COM1.
struct DorinfoLine {
  bool local = false;
  int16_t port = 0;  // FOSSIL port, 0 is COM1
};

// Reads the DORINFO file at the DOS path; nothing when it cannot be opened,
// with the file's full path and the reason in `failure` when given.
std::optional<DorinfoLine> ReadDorinfo(const std::string& dos_path, std::string* failure = nullptr);
// Reads EXITINFO.BBS at the DOS path into `record`; a short record fills
// only as far as it goes, the rest stays zero. False when it cannot be
// opened for reading and writing (the record is written back later: a
// read-only record is as good as none); `failure` as for ReadDorinfo.
bool ReadExitInfo(const std::string& dos_path, ExitInfoRecord& record,
                  std::string* failure = nullptr);
// Clears the status row, releases the serial port and writes the record back.
void ClearBarReleasePortWriteBackRecord();

}  // namespace door
