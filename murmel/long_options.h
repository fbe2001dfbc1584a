#pragma once
// murmel's options as a Linux program ("--help", "--version"), read before
// the door starts: they need no machine, terminal or drop file.

#include <optional>
#include <string>
#include <vector>

namespace murmel {

// When the first word is a Linux option (or "-h"), does what it asks and
// returns the exit code; nothing when the words are the door's own.
std::optional<int> RunLongOption(const std::vector<std::string>& words);

}  // namespace murmel
