/*
 * Runs the sysop's four tools, chosen by the first word. RunStoreTool passes the arguments to one
 * function, which refuses a bad command line before touching the store, finds the store's path,
 * does its work and returns the exit code. Listing and checking read the store under a shared
 * lock; removing and adding leave the change to the runtime's store functions and report what came
 * back.
 */
#include "rumour/store_tools.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rumour/store_check.h"
#include "rumour/store_text.h"
#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/error_log.h"
#include "runtime/file_io.h"
#include "runtime/program.h"
#include "runtime/program_options.h"
#include "runtime/store.h"
#include "runtime/store_mount.h"
#include "runtime/text_file.h"

namespace rumour {

namespace {

constexpr char kListUsage[] = "Usage: vivazu --list";
constexpr char kRemoveUsage[] = "Usage: vivazu --remove N...";
constexpr char kAddUsage[] = "Usage: vivazu --add TEXT";
constexpr char kCheckUsage[] = "Usage: vivazu --check";

// --check's exit codes, as cmp(1) and diff(1) have them.
constexpr int kCheckClean = 0;
constexpr int kCheckFoundBadLines = 1;
constexpr int kCheckTrouble = 2;

// Returns the usage exit code, so a caller can print the message and leave in one statement.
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

// An os_error of 0 marks a failure that has no errno behind it, so no system text can be given.
std::string Reason(const rt::StoreFailure& failure) {
  return failure.os_error != 0 ? rt::OsReason(failure.os_error) : "not a regular file";
}

int List(int argc) {
  if (argc > 2) return UsageError("--list takes no more words", kListUsage);
  const std::string path = StorePath();
  // Opened once first for the OS's reason, should it fail.
  const rt::OpenedFile probe = rt::OpenInputFile(path, O_RDONLY);
  if (!probe.ok()) return Failed(path + ": " + rt::FailureReason(probe.error, probe.os_error));
  // The probe only serves the message; the reader below opens the path again and takes the lock,
  // and that second open can still fail by itself.
  close(probe.fd);

  rt::TextReader store;
  // A shared lock while reading, as the pickers read: no half line is seen.
  if (int error = store.Open(path, rt::TextReader::Lock::kShared); error != 0) {
    return Failed(path + ": " + rt::DosReason(error));
  }
  std::string line;
  // Numbers start at 1, the lowest that ParseLineNumber takes for --remove. The end is tested
  // before each read, so an empty store prints nothing.
  for (uint64_t number = 1; !store.AtEnd(); ++number) {
    store.ReadLine(line);
    const std::string listed = ListingLine(number, line);
    std::fwrite(listed.data(), 1, listed.size(), stdout);
  }
  // Read errors are looked at only after the loop, so lines may already have been printed when the
  // tool returns 1.
  if (int error = store.error(); error != 0) return Failed(path + ": " + rt::DosReason(error));
  store.Close();
  // Output may still sit in the stdio buffer; flushing here lets a failing write, to a full disk
  // for example, change the exit code.
  if (std::fflush(stdout) != 0) return Failed("standard output: " + rt::OsReason(errno));
  return 0;
}

int Remove(int argc, const char* const* argv) {
  if (argc < 3) return UsageError("--remove needs the numbers of the rumours", kRemoveUsage);
  std::vector<uint64_t> numbers;
  // All words are parsed before the store is touched: in "--remove 3 x" the x stops the run and
  // rumour 3 stays.
  for (int i = 2; i < argc; ++i) {
    const std::optional<uint64_t> number = ParseLineNumber(argv[i]);
    if (!number) {
      return UsageError(std::string("not a rumour's number: ") + argv[i], kRemoveUsage);
    }
    numbers.push_back(*number);
  }
  // std::unique drops only neighbouring duplicates, so the sort must come first. "3 1 3" becomes
  // 1, 3, and the closing message counts two removed.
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
  // Line numbers start at 1, which leaves 0 free to mean that none was missing. Asking for 9 in a
  // store of 5 names both numbers; this is the user's mistake and is not logged.
  if (rewrite.missing_line != 0) {
    return Failed("there is no rumour " + std::to_string(rewrite.missing_line) + " in " + path +
                  " (it has " + std::to_string(rewrite.lines_before) + "); nothing was removed");
  }
  std::printf("Removed %zu of %llu rumours; the old store is %s.bak\n", numbers.size(),
              static_cast<unsigned long long>(rewrite.lines_before), path.c_str());
  return 0;
}

int Add(int argc, const char* const* argv) {
  // Unquoted text reaches the program as several words: "--add two words" makes argc 4 and is
  // refused, not cut to its first word.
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

// The store's file system, and whether its mount can lose rumours.
std::string FileSystemLine(const std::string& path) {
  const rt::StoreMount mount = rt::LookAtMount(path);
  if (mount.os_error != 0) return "file system: unknown: " + rt::OsReason(mount.os_error);
  if (mount.kind == rt::NetworkFileSystem::kNone) return "file system: local";
  std::string line = "file system: " + std::string(rt::NetworkFileSystemName(mount.kind));
  if (mount.mount_point.empty()) return line + ", its mount options not found";
  line += " mount " + mount.mount_point + " (" + mount.fs_type + ")";
  if (!mount.losing_option.empty()) {
    return line + " mounted " + mount.losing_option + ": " + rt::kLosingMountRisk;
  }
  return line + ", no option that loses rumours";
}

int Check(int argc) {
  if (argc > 2) return UsageError("--check takes no more words", kCheckUsage);
  const std::string path = StorePath();
  const rt::OpenedFile file = rt::OpenInputFile(path, O_RDONLY);
  // Prints the reason and returns kCheckTrouble, so that a failed check is not mistaken for exit
  // code 1, which means bad lines.
  auto trouble = [&path](int dos_error, int os_error) {
    std::fprintf(stderr, "vivazu: cannot check %s: %s\n", path.c_str(),
                 rt::FailureReason(dos_error, os_error).c_str());
    return kCheckTrouble;
  };
  if (!file.ok()) return trouble(file.error, file.os_error);
  // A shared lock while reading, as the pickers read: a line being
  // appended is not taken for a torn one.
  while (flock(file.fd, LOCK_SH) != 0) {
    if (errno == EINTR) continue;
    // errno is copied first because close may overwrite it.
    const int error = errno;
    close(file.fd);
    return trouble(rt::DosErrorFromErrno(error, rt::IoDirection::kRead), error);
  }
  StoreChecker checker;
  std::vector<char> block(std::size_t(256) * 1024);
  for (;;) {
    // A block of up to 256 KiB can end in the middle of a line, so the checker gets the blocks in
    // file order and Finish tells it that no more bytes follow.
    const ssize_t got = read(file.fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(file.fd);
      return trouble(rt::DosErrorFromErrno(error, rt::IoDirection::kRead), error);
    }
    if (got == 0) break;
    checker.Take(std::string_view(block.data(), std::size_t(got)));
  }
  // Closing the descriptor gives up the shared lock, so writers need not wait while the report is
  // built and printed.
  close(file.fd);
  checker.Finish();

  std::string report = path + ": " + std::to_string(checker.lines()) +
                       (checker.lines() == 1 ? " line\n" : " lines\n");
  std::string numbers;
  for (const BadStoreLine& line : checker.bad_lines()) {
    report += "line " + std::to_string(line.number) + ": " + DescribeBadLine(line) + "\n";
    numbers += " " + std::to_string(line.number);
  }
  report += FileSystemLine(path) + "\n";
  const std::size_t bad = checker.bad_lines().size();
  if (bad == 0) {
    report += "no bad lines\n";
  } else {
    report += std::to_string(bad) + (bad == 1 ? " bad line" : " bad lines") + ": vivazu --remove" +
              numbers + " takes " + (bad == 1 ? "it" : "them") + " out\n";
  }
  std::fwrite(report.data(), 1, report.size(), stdout);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "vivazu: standard output: %s\n", rt::OsReason(errno).c_str());
    return kCheckTrouble;
  }
  return bad == 0 ? kCheckClean : kCheckFoundBadLines;
}

}  // namespace

// The whole word must match, case included.
bool IsStoreTool(std::string_view word) {
  return word == "--list" || word == "--remove" || word == "--add" || word == "--check";
}

// argv[1] must be a word that IsStoreTool accepts: it is read without a look at argc, and whatever
// is not one of the three words tested here goes to Add.
int RunStoreTool(int argc, const char* const* argv) {
  const std::string_view tool = argv[1];
  if (tool == "--list") return List(argc);
  if (tool == "--remove") return Remove(argc, argv);
  if (tool == "--check") return Check(argc);
  return Add(argc, argv);
}

}  // namespace rumour
