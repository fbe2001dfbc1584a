#pragma once
// The board's drop files: DORINFO<node>.DEF for the port, EXITINFO.BBS for
// the caller's record, which is written back with the time used.

namespace door {

// Reads the DORINFO file (unless a port was given) and EXITINFO.BBS from
// DropPath; ends the door when either cannot be opened.
void ReadDropFiles();
// Clears the status row, releases the serial port and writes the record back.
void WriteBackDropFile();

}  // namespace door
