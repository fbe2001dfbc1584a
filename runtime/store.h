#pragma once
// Appending a rumour line to the store shared by every program and node.

#include <string>
#include <string_view>

namespace rt {

// Appends `text` and CR LF to the file at `dos_path`, creating it when it is
// missing. A Ctrl-Z within the file's last 128 bytes is cut first (the file
// ends just before the first such byte). Ctrl-Z bytes in `text` are dropped,
// and a text that is empty then writes nothing. The line goes out as one
// write() on an O_APPEND descriptor while an exclusive flock() is held, so
// writers on several nodes at once lose and tear nothing.
// Returns 0 or the DOS error number.
int AppendStoreLine(std::string_view dos_path, std::string_view text);

}  // namespace rt
