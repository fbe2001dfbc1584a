#pragma once
// The four ways the door ends, the close-down wipe, and the exit report of a
// run-time failure.

#include <cstdint>
#include <string>
#include <string_view>

namespace door {

// Shows " \xfe <message>" at the top left of the local screen and ends the
// program with `code`. A caller whose line is open gets the same line, plain
// (no colour), with up to two seconds for it to go out. The error log gets
// the message with `detail` (the file's full path, the OS's reason) and the
// code.
[[noreturn]] void FatalExit(std::string_view message, int code, std::string_view detail = {});
// The sysop's and the timer's end: screens cleared, drop file written back,
// exit code 0.
[[noreturn]] void EndDoor();
// Clears the caller's screen line by line, then both screens.
void CloseDownWipe();
// The exit step that shows the report when the end carries a failure
// location (the main lists it, runtime/program_end.h), on the local screen
// and standard error, and makes the exit code 1.
void ExitReport();
// The same report for a crash with run-time error `code`, up to the faulting
// address: what a crash writes, prepared before any crash can come.
std::string CrashReport(int code);

std::string HexByte(uint8_t value);
std::string HexWord(uint16_t value);

// The category and text of a run-time error code; empty when it has none.
std::string_view ErrorCategory(int code);
std::string_view ErrorText(int code);

}  // namespace door
