/*
 * Builds each answer as one string and writes it with a single call, the version to standard
 * output and the refusal to standard error. Neither function ends the program: the caller gets the
 * exit code to end with.
 */
#include "runtime/program_options.h"

#include <cstdio>
#include <string>

namespace rt {

std::string_view Version() {
  return RUMOUR_VERSION;
}

bool IsLongOption(std::string_view word) {
  return word.size() > 2 && word.substr(0, 2) == "--";
}

int PrintVersion(std::string_view program) {
  const std::string text = std::string(program) + " (rumour) " + std::string(Version()) +
                           "\nCopyright (c) 2026 the rumour developers; free software "
                           "under the MIT licence.\n";
  std::fputs(text.c_str(), stdout);
  return 0;
}

int ReportUnknownOption(std::string_view program, std::string_view word,
                        std::string_view usage_line) {
  // Copied because the text is joined with std::string's operator+.
  const std::string name(program);
  const std::string text = name + ": unknown option " + std::string(word) + "\n" +
                           std::string(usage_line) + "\nTry '" + name + " --help' for more.\n";
  std::fputs(text.c_str(), stderr);
  return kUsageExitCode;
}

}  // namespace rt
