#pragma once
// DOS file names on Linux.
//
// A DOS program names files as it likes: any case, backslashes, doubled
// separators. Each component is looked up exactly first, then without regard
// to (ASCII) case in its directory; a component that matches nothing is kept
// as given, so a new file is created with the name the program used.

#include <string>
#include <string_view>

namespace rt {

// The Linux path for a DOS path. Backslash and slash both separate; doubled
// separators fold; a leading separator makes the path absolute; a trailing
// separator is kept.
std::string ResolveDosPath(std::string_view dos_path);

// True when every directory component of `linux_path` (all but the last)
// exists as a directory. Used to tell "path not found" from "file not found".
bool ParentDirectoryExists(const std::string& linux_path);

// The Linux path for a DOS path as a full path from the root, for messages:
// a relative one counts from the current directory.
std::string FullPath(std::string_view dos_path);

}  // namespace rt
