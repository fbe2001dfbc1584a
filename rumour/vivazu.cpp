#include "rumour/vivazu.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "rumour/colour.h"
#include "rumour/store_tools.h"
#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/error_log.h"
#include "runtime/file_io.h"
#include "runtime/number.h"
#include "runtime/program.h"
#include "runtime/program_options.h"
#include "runtime/store_mount.h"
#include "runtime/text_file.h"

namespace rumour {

namespace {

// Nanoseconds of the time of day and the process id, so two runs in the same
// second need not pick the same line.
std::mt19937_64 SeededGenerator() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::seed_seq seed{uint64_t(now.tv_sec), uint64_t(now.tv_nsec), uint64_t(getpid())};
  return std::mt19937_64(seed);
}

// Whether a store that failed to open with `os_error` counts as none there:
// no file at the name (0 for a link refused or a file of the wrong kind, as
// OpenInputFile reports them), or one this user may not open. Any other
// failure is the file system's (EIO, ESTALE, ETIMEDOUT from a network file
// system, a lock it cannot give) and ends the run as a read error does.
bool IsStoreAbsent(int os_error) {
  switch (os_error) {
    case 0:
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EACCES:
    case EPERM:
    case ENXIO:
    case ENODEV:
      return true;
    default:
      return false;
  }
}

// Ends with a run-time error when `dos_error` is one, the file and the
// reason on standard error and in the log first.
void Check(int dos_error, std::string_view what, const std::string& dos_path, int os_error = 0) {
  if (dos_error == 0) return;
  const std::string message =
      std::string(what) + " " + rt::FileFailure(dos_path, dos_error, os_error);
  std::fprintf(stderr, "vivazu: %s\n", message.c_str());
  rt::LogError(message);
  rt::RunError(dos_error);
}

// The same for the store being read, and for its close.
void CheckRead(const rt::TextReader& store, const std::string& dos_path) {
  Check(store.error(), "cannot read", dos_path, store.os_error());
}
void CloseRead(rt::TextReader& store, const std::string& dos_path) {
  const int error = store.Close();
  Check(error, "cannot read", dos_path, store.os_error());
}

void WriteOutput(const std::string& dos_path, const std::string& content) {
  std::string path = rt::ResolveDosPath(dos_path);
  // The output may be a FIFO or a device the sysop pipes it through; one
  // that nobody reads is an error at once, and a link planted in the
  // board's directory is not followed.
  const rt::OpenedFile file = rt::OpenOutputStream(path);
  Check(file.error, "cannot write", path, file.os_error);
  const int fd = file.fd;
  if (int error = rt::WriteAll(fd, content); error != 0) {
    const int os_error = errno;
    close(fd);
    Check(error, "cannot write", path, os_error);
  }
  if (close(fd) != 0) {
    Check(rt::DosErrorFromErrno(errno, rt::IoDirection::kWrite), "cannot write", path, errno);
  }
}

constexpr char kUsageLine[] = "Usage: vivazu <X> <Y> <COLOR> <OUTPUTFILE>";

constexpr char kHelp[] =
    "Usage: vivazu <X> <Y> <COLOR> <OUTPUTFILE>\n"
    "       vivazu --list | --remove N... | --add TEXT | --check\n"
    "Picks one rumour at random from VIVAZU.DAT in the program directory and\n"
    "writes it into OUTPUTFILE, replacing it: the cursor at column X, row Y, the\n"
    "colour COLOR (0 to 15, PC order; another value writes none), the rumour.\n"
    "Numbers may be negative or hexadecimal with a leading $.\n"
    "The sysop's tools for the store, while doors go on adding to it:\n"
    "  --list        the rumours, numbered as the pickers count them (UTF-8)\n"
    "  --remove N... remove those rumours; the old store is kept as VIVAZU.DAT.bak\n"
    "  --add TEXT    add TEXT (UTF-8, one line, at most 255 characters)\n"
    "  --check       count the lines, name each torn one (exit 1 when there is\n"
    "                one) and tell whether the store's mount can lose rumours\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "vivazu(1) tells where the program directory is.\n";

// The Linux options, given as the first word; the picker's own words are
// numbers and a file name.
int RunLongOption(std::string_view word) {
  if (word == "--help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (word == "--version") return rt::PrintVersion("vivazu");
  return rt::ReportUnknownOption("vivazu", word, kUsageLine);
}

}  // namespace

int RunVivazu(int argc, const char* const* argv) {
  if (argc > 1 && IsStoreTool(argv[1])) return RunStoreTool(argc, argv);
  if (argc > 1 && rt::IsLongOption(argv[1])) return RunLongOption(argv[1]);
  std::mt19937_64 generator = SeededGenerator();
  if (argc < 5) {
    std::fputs("Usage : VIVAZU.EXE <X> <Y> <COLOR> <OUTPUTFILE>\r\n", stdout);
    return 0;
  }
  const int16_t x = rt::NumberOrZero(argv[1]);
  const int16_t y = rt::NumberOrZero(argv[2]);
  const int16_t colour = rt::NumberOrZero(argv[3]);
  const std::string output_path = argv[4];

  const std::string store_path = rt::ProgramDirectory() + "VIVAZU.DAT";
  rt::WarnOfLosingMount(rt::ResolveDosPath(store_path));
  rt::TextReader store;
  // A shared lock while reading: a line being appended is never half seen.
  if (const int error = store.Open(store_path, rt::TextReader::Lock::kShared); error != 0) {
    if (!IsStoreAbsent(store.open_os_error())) {
      Check(error, "cannot read", store_path, store.open_os_error());
    }
    std::fputs("VIVAZU.DAT not found\r\n", stdout);
    rt::LogError("VIVAZU.DAT not found: " +
                 rt::FileFailure(store_path, error, store.open_os_error()));
    return 0;
  }
  // Counting notes where each block of the store begins among its lines, so
  // the selection reads only from the block that holds the pick. The store is
  // opened anew for it: one that vanished or fails in between is an error.
  rt::LineIndex index;
  uint64_t count = store.CountLines(&index);
  CheckRead(store, store_path);
  CloseRead(store, store_path);

  const int reopened = store.Open(store_path, rt::TextReader::Lock::kShared);
  Check(reopened, "cannot read", store_path, store.open_os_error());
  // A sysop's --remove between the two readings puts a new store in place,
  // perhaps with fewer lines, and an editor may cut it in place: the pick
  // is drawn from the count of the store that is read.
  while (!store.IsFileOf(index)) {
    count = store.CountLines(&index);
    CheckRead(store, store_path);
    CloseRead(store, store_path);
    const int opened = store.Open(store_path, rt::TextReader::Lock::kShared);
    Check(opened, "cannot read", store_path, store.open_os_error());
  }
  uint64_t pick = 1;
  if (count > 0) pick = std::uniform_int_distribution<uint64_t>(0, count - 1)(generator) + 1;
  store.SeekLine(pick, index);
  std::string line;
  store.ReadLine(line);
  CheckRead(store, store_path);
  CloseRead(store, store_path);

  std::string content = PositionSequence(x, y);
  content += ColourSequence(colour);
  content += line;
  content += "\r\n";
  WriteOutput(output_path, content);
  return 0;
}

}  // namespace rumour
