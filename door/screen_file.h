#pragma once
// Screen files: an ANSI file from disk through the door's output, read with
// POSIX calls of its own so that the output stays free of the OS.

#include <string_view>

namespace door {

// Shows a screen file to caller and sysop; Ctrl-Z ends it, a file that
// cannot be opened shows nothing. The watch does not run.
void ShowAnsiFile(std::string_view name);

}  // namespace door
