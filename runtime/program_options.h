#pragma once
// The options every program of the system takes as a Linux program, beside
// its own command line: "--help" and "--version", and the answer to any
// other word that starts with "--".

#include <string_view>

namespace rt {

// The exit code of a command line the program cannot use.
inline constexpr int kUsageExitCode = 2;

// The system's version, as the build gives it.
std::string_view Version();

// A word of "--" and at least one more character: a Linux-style option. The
// DOS-style "/X" and "-X" words and a bare "--" are not.
bool IsLongOption(std::string_view word);

// Writes "<program> (rumour) <version>" and the licence line to standard
// output; returns exit code 0.
int PrintVersion(std::string_view program);

// Writes "<program>: unknown option <word>", the usage line and where the
// help is to standard error; returns kUsageExitCode.
int ReportUnknownOption(std::string_view program, std::string_view word,
                        std::string_view usage_line);

}  // namespace rt
