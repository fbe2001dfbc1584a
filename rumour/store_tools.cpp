#include "rumour/store_tools.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rumour/store_text.h"
#include "runtime/dos_path.h"
#include "runtime/error_log.h"
#include "runtime/file_io.h"
#include "runtime/program.h"
#include "runtime/program_options.h"
#include "runtime/store.h"
#include "runtime/text_file.h"

namespace rumour {

namespace {

constexpr char kListUsage[] = "Usage: vivazu --list";
constexpr char kRemoveUsage[] = "Usage: vivazu --remove N...";
constexpr char kAddUsage[] = "Usage: vivazu --add TEXT";

int UsageError(const std::string& message, const char* usage) {
  std::fprintf(stderr, "vivazu: %s\n%s\nTry 'vivazu --help' for more information.\n",
               message.c_str(), usage);
  return rt::kUsageExitCode;
}

int Failed(const std::string& message) {
  std::fprintf(stderr, "vivazu: %s\n", message.c_str());
  return 1;
}

// The store's Linux path in the program directory, its name matched without
// regard to case.
std::string StorePath() {
  return rt::ResolveDosPath(rt::ProgramDirectory() + "VIVAZU.DAT");
}

std::string Reason(const rt::StoreFailure& failure) {
  return failure.os_error != 0 ? rt::OsReason(failure.os_error) : "not a regular file";
}

int List(int argc) {
  if (argc > 2) return UsageError("--list takes no more words", kListUsage);
  const std::string path = StorePath();
  // Opened once first for the OS's reason, should it fail.
  const rt::OpenedFile probe = rt::OpenInputFile(path, O_RDONLY);
  if (!probe.ok()) return Failed(path + ": " + rt::FailureReason(probe.error, probe.os_error));
  close(probe.fd);

  rt::TextReader store;
  // A shared lock while reading, as the pickers read: no half line is seen.
  if (int error = store.Open(path, rt::TextReader::Lock::kShared); error != 0) {
    return Failed(path + ": " + rt::DosReason(error));
  }
  std::string line;
  for (uint64_t number = 1; !store.AtEnd(); ++number) {
    store.ReadLine(line);
    const std::string listed = ListingLine(number, line);
    std::fwrite(listed.data(), 1, listed.size(), stdout);
  }
  if (int error = store.error(); error != 0) return Failed(path + ": " + rt::DosReason(error));
  store.Close();
  if (std::fflush(stdout) != 0) return Failed("standard output: " + rt::OsReason(errno));
  return 0;
}

int Remove(int argc, const char* const* argv) {
  if (argc < 3) return UsageError("--remove needs the numbers of the rumours", kRemoveUsage);
  std::vector<uint64_t> numbers;
  for (int i = 2; i < argc; ++i) {
    const std::optional<uint64_t> number = ParseLineNumber(argv[i]);
    if (!number) {
      return UsageError(std::string("not a rumour's number: ") + argv[i], kRemoveUsage);
    }
    numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  const std::string path = StorePath();
  const rt::StoreRewrite rewrite = rt::RemoveStoreLines(path, numbers);
  if (rewrite.failure.failed) {
    const std::string message = "cannot remove rumours from " + path + ": " + rewrite.failure.path +
                                ": " + Reason(rewrite.failure);
    rt::LogError(message);
    return Failed(message);
  }
  if (rewrite.missing_line != 0) {
    return Failed("there is no rumour " + std::to_string(rewrite.missing_line) + " in " + path +
                  " (it has " + std::to_string(rewrite.lines_before) + "); nothing was removed");
  }
  std::printf("Removed %zu of %llu rumours; the old store is %s.bak\n", numbers.size(),
              static_cast<unsigned long long>(rewrite.lines_before), path.c_str());
  return 0;
}

int Add(int argc, const char* const* argv) {
  if (argc != 3) return UsageError("--add takes the rumour as one word: quote it", kAddUsage);
  const StoreText text = StoreTextFromUtf8(argv[2]);
  if (text.problem != StoreText::Problem::kNone) {
    return UsageError(std::string(ProblemText(text.problem)), kAddUsage);
  }
  const std::string path = StorePath();
  const rt::StoreFailure failure = rt::AppendToStore(path, text.cp437);
  if (failure.failed) {
    const std::string message = "cannot add the rumour to " + path + ": " + Reason(failure);
    rt::LogError(message);
    return Failed(message);
  }
  return 0;
}

}  // namespace

bool IsStoreTool(std::string_view word) {
  return word == "--list" || word == "--remove" || word == "--add";
}

int RunStoreTool(int argc, const char* const* argv) {
  const std::string_view tool = argv[1];
  if (tool == "--list") return List(argc);
  if (tool == "--remove") return Remove(argc, argv);
  return Add(argc, argv);
}

}  // namespace rumour
