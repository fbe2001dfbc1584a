#include "runtime/error_log.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/file_io.h"

namespace rt {

namespace {

// Month names as syslog(3) writes them, whatever the locale.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static_assert(kMonths.size() == 12);

// user.err, as syslog(3) encodes facility and priority.
constexpr int kUserFacility = 1 << 3;
constexpr int kErrorPriority = 3;
constexpr int kPriority = kUserFacility | kErrorPriority;
static_assert(kPriority == 11);

struct DosErrorName {
  int number;
  const char* text;
};
constexpr DosErrorName kDosErrorNames[] = {
    {kFileNotFound, "file not found"},
    {kPathNotFound, "path not found"},
    {kTooManyOpenFiles, "too many open files"},
    {kAccessDenied, "access denied"},
    {kInvalidHandle, "invalid file handle"},
    {kInsufficientMemory, "not enough memory"},
    {kDiskReadError, "disk read error"},
    {kDiskWriteError, "disk write error"},
    {kFileNotOpen, "file not open"},
    {kWriteProtected, "write-protected"},
    {kDriveNotReady, "drive not ready"},
};
static_assert(std::size(kDosErrorNames) == 11);

std::string Identity(std::string_view ident) {
  return std::string(ident) + "[" + std::to_string(getpid()) + "]: ";
}

// What the process logs with.
struct LogState {
  std::string ident;
  int node = 0;
  std::string caller;
  bool chosen = false;
  std::unique_ptr<FileSink> file;  // when RUMOUR_LOG names one
  SyslogSink syslog;
  ErrorLogSink* replacement = nullptr;
  std::string last_line;
  bool writing = false;  // a line is on its way
};

LogState& State() {
  static LogState state;
  // The file routines report refused files and links here.
  static const bool reporting = (SetFileRefusalReporter(&LogError), true);
  (void)reporting;
  return state;
}

void PrepareSignalSafeLog();

void ChooseSink(LogState& state) {
  const char* file = std::getenv(kLogVariable);
  state.file.reset(file != nullptr && *file != '\0' ? new FileSink(file) : nullptr);
  state.chosen = true;
  PrepareSignalSafeLog();
}

void AppendPrintable(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
}

// Sends `size` bytes of `message`, a NUL after them, to the system logger
// at `address` as syslog(3) sends it: a datagram, or to a logger that
// listens on a stream (syslog-ng's unix-stream) the message with the NUL
// that ends each one there. Only calls a signal handler may make.
bool SendToLogger(const sockaddr_un& address, const char* message, std::size_t size) {
  const auto* to = reinterpret_cast<const sockaddr*>(&address);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent;
  do {
    sent = sendto(fd, message, size, MSG_DONTWAIT | MSG_NOSIGNAL, to, sizeof address);
  } while (sent < 0 && errno == EINTR);
  close(fd);
  if (sent >= 0 || errno != EPROTOTYPE) return sent == ssize_t(size);
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sent = -1;
  if (connect(fd, to, sizeof address) == 0) {
    do {
      sent = send(fd, message, size + 1, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
  }
  close(fd);
  return sent == ssize_t(size + 1);
}

// ---- the log line of a signal handler: everything prepared --------------------

struct PreparedText {
  char text[512];
  std::size_t length;
};

struct SignalSafeLog {
  PreparedText ident;  // "murmel"
  PreparedText file;   // RUMOUR_LOG, NUL-terminated; empty: syslog
  // "node N, caller NAME: ", kept twice so that a new one is written beside
  // the one a handler may be reading.
  PreparedText prefix[2];
  volatile sig_atomic_t prefix_in_use = 0;
  long utc_offset = 0;               // seconds east of UTC, when prepared
  volatile sig_atomic_t silent = 0;  // a test's sink is installed
  volatile sig_atomic_t prepared = 0;
};
SignalSafeLog safe_log;

void Keep(PreparedText& into, std::string_view text) {
  into.length = std::min(text.size(), sizeof into.text - 1);
  std::memcpy(into.text, text.data(), into.length);
  into.text[into.length] = '\0';
}

std::string LogLine(std::string_view message, const LogState& state);

void PrepareSignalSafeLog() {
  const LogState& state = State();
  Keep(safe_log.ident, state.ident.empty() ? program_invocation_short_name : state.ident);
  Keep(safe_log.file, state.file ? state.file->path() : std::string());
  const int spare = 1 - safe_log.prefix_in_use;
  Keep(safe_log.prefix[spare], LogLine("", state));
  safe_log.prefix_in_use = spare;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  safe_log.utc_offset = local.tm_gmtoff;
  safe_log.silent = state.replacement != nullptr;
  safe_log.prepared = 1;
}

// A line built in a fixed buffer.
struct LineBuffer {
  static constexpr std::size_t kCapacity = 2048;
  char text[kCapacity + 1];  // room for a NUL after the line
  std::size_t length = 0;
  void Add(const char* bytes, std::size_t count) {
    count = std::min(count, kCapacity - length);
    std::memcpy(text + length, bytes, count);
    length += count;
  }
  void Add(const char* bytes) { Add(bytes, std::strlen(bytes)); }
  void Add(const PreparedText& prepared) { Add(prepared.text, prepared.length); }
  // The line with a NUL after it.
  const char* Terminated() {
    text[length] = '\0';
    return text;
  }
  // `value` in decimal, at least `width` digits.
  void Number(long value, int width) {
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    unsigned long rest =
        negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
      digits[count++] = char('0' + rest % 10);
      rest /= 10;
    } while (rest != 0 && count < 20);
    while (count < width) digits[count++] = '0';
    if (negative) Add("-", 1);
    while (count > 0) Add(&digits[--count], 1);
  }
};

// The local date and time of `seconds` since the epoch, `offset` east of
// UTC, without the C library's time zone code.
struct CivilTime {
  long year;
  int month, day, hour, minute, second;
};
CivilTime LocalCivilTime(long seconds, long offset) {
  const long local = seconds + offset;
  long days = local / 86400;
  long rest = local % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to the proleptic Gregorian calendar (H. Hinnant's civil_from_days).
  const long z = days + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

// "HH:MM:SS", as both the syslog line and the file line show the time.
void AddClockTime(LineBuffer& line, const CivilTime& now) {
  line.Number(now.hour, 2);
  line.Add(":");
  line.Number(now.minute, 2);
  line.Add(":");
  line.Number(now.second, 2);
}

void AddIdentity(LineBuffer& line) {
  line.Add(safe_log.ident);
  line.Add("[");
  line.Number(getpid(), 1);
  line.Add("]: ");
  line.Add(safe_log.prefix[safe_log.prefix_in_use]);
}

bool SyslogFromSignalHandler(const CivilTime& now, const char* message, std::size_t length) {
  LineBuffer line;
  line.Add("<");
  line.Number(kPriority, 1);
  line.Add(">");
  line.Add(kMonths[std::size_t(now.month - 1)]);
  line.Add(now.day < 10 ? "  " : " ");
  line.Number(now.day, 1);
  line.Add(" ");
  AddClockTime(line, now);
  line.Add(" ");
  AddIdentity(line);
  line.Add(message, length);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, "/dev/log", sizeof "/dev/log");
  return SendToLogger(address, line.Terminated(), line.length);
}

bool FileFromSignalHandler(const CivilTime& now, const char* message, std::size_t length) {
  if (safe_log.file.length == 0) return false;
  LineBuffer line;
  line.Number(now.year, 4);
  line.Add("-");
  line.Number(now.month, 2);
  line.Add("-");
  line.Number(now.day, 2);
  line.Add("T");
  AddClockTime(line, now);
  const long offset = safe_log.utc_offset;
  line.Add(offset < 0 ? "-" : "+");
  const long east = offset < 0 ? -offset : offset;
  line.Number(east / 3600, 2);
  line.Number(east / 60 % 60, 2);
  line.Add(" ");
  AddIdentity(line);
  line.Add(message, length);
  line.Add("\n");
  // Only the file itself: a link there, even one the log would follow, is
  // left to syslog.
  const int fd =
      open(safe_log.file.text,
           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ssize_t written;
  do {
    written = write(fd, line.text, line.length);
  } while (written < 0 && errno == EINTR);
  close(fd);
  return written == ssize_t(line.length);
}

}  // namespace

void PrepareLogFromSignalHandler() {
  LogState& state = State();
  if (state.ident.empty()) state.ident = program_invocation_short_name;
  if (!state.chosen) {
    ChooseSink(state);
  } else {
    PrepareSignalSafeLog();
  }
}

void LogErrorFromSignalHandler(const char* message, std::size_t length) {
  if (!safe_log.prepared || safe_log.silent) return;
  // time(), as the other lines are stamped (and as safe in a handler):
  // clock_gettime() can be a second ahead of it just after the second
  // turns, and the crash would then stand after lines written later.
  const CivilTime civil = LocalCivilTime(long(std::time(nullptr)), safe_log.utc_offset);
  if (!FileFromSignalHandler(civil, message, length))
    SyslogFromSignalHandler(civil, message, length);
}

SyslogSink::SyslogSink(std::string socket_path) : socket_path_(std::move(socket_path)) {}

bool SyslogSink::Write(std::string_view ident, std::string_view line) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path_.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[std::size_t(local.tm_mon)],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string datagram = "<" + std::to_string(kPriority) + ">" + stamp + " " + Identity(ident);
  datagram += line;
  return SendToLogger(address, datagram.c_str(), datagram.size());
}

FileSink::FileSink(std::string path) : path_(std::move(path)) {}

bool FileSink::Write(std::string_view ident, std::string_view line) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z ", &local);
  std::string text = stamp + Identity(ident);
  text += line;
  text += '\n';
  const OpenedFile file = OpenOutputFile(path_, O_WRONLY | O_APPEND);
  if (!file.ok()) {
    failure_ = FailureReason(file.error, file.os_error);
    return false;
  }
  const int error = WriteAll(file.fd, text);
  const int os_error = errno;
  close(file.fd);
  failure_ = error != 0 ? FailureReason(error, os_error) : std::string();
  return error == 0;
}

void OpenErrorLog(std::string_view ident) {
  LogState& state = State();
  state.ident = ident;
  ChooseSink(state);
}

ErrorLogSink* SetErrorLogSink(ErrorLogSink* sink) {
  ErrorLogSink* previous = State().replacement;
  State().replacement = sink;
  State().last_line.clear();
  PrepareSignalSafeLog();
  return previous;
}

void SetLogNode(int node) {
  State().node = node;
  PrepareSignalSafeLog();
}

void SetLogCaller(std::string_view name) {
  State().caller = name;
  PrepareSignalSafeLog();
}

std::string LogLine(std::string_view message) {
  return LogLine(message, State());
}

namespace {

std::string LogLine(std::string_view message, const LogState& state) {
  std::string line;
  if (state.node != 0) line += "node " + std::to_string(state.node);
  if (!state.caller.empty()) {
    if (!line.empty()) line += ", ";
    line += "caller ";
    line += state.caller;
  }
  if (!line.empty()) line += ": ";
  line += message;
  std::string printable;
  printable.reserve(line.size());
  AppendPrintable(printable, line);
  return printable;
}

}  // namespace

void LogError(std::string_view message) {
  const int saved_errno = errno;
  LogState& state = State();
  // Without OpenErrorLog (a plug-in's own copy of the run time) the name the
  // process was started by, as syslog(3) would take it.
  if (state.ident.empty()) state.ident = program_invocation_short_name;
  // Opening the named file may itself be refused (a planted link, a FIFO
  // there) and logged: that line goes to syslog, never round again.
  if (state.writing) {
    state.syslog.Write(state.ident, LogLine(message));
    errno = saved_errno;
    return;
  }
  const std::string line = LogLine(message);
  // The same failure met twice in a row (a file looked at again) is one line.
  if (line == state.last_line) {
    errno = saved_errno;
    return;
  }
  state.last_line = line;
  state.writing = true;
  if (state.replacement != nullptr) {
    state.replacement->Write(state.ident, line);
  } else {
    if (!state.chosen) ChooseSink(state);
    if (!state.file) {
      state.syslog.Write(state.ident, line);
    } else if (!state.file->Write(state.ident, line)) {
      // The named file refused the line: the system log keeps it, and why.
      std::string fallback = line + " (not written to ";
      AppendPrintable(fallback, state.file->path());
      fallback += ": " + state.file->failure() + ")";
      state.syslog.Write(state.ident, fallback);
    }
  }
  state.writing = false;
  errno = saved_errno;
}

std::string OsReason(int error_number) {
  char buffer[256];
  // The GNU strerror_r returns its text, which may not be in `buffer`.
  return strerror_r(error_number, buffer, sizeof buffer);
}

std::string FailureReason(int dos_error, int os_error) {
  return os_error != 0 ? OsReason(os_error) : DosReason(dos_error);
}

std::string FileFailure(std::string_view dos_path, int dos_error, int os_error) {
  return FullPath(dos_path) + ": " + FailureReason(dos_error, os_error);
}

std::string DosReason(int dos_error) {
  for (const DosErrorName& name : kDosErrorNames) {
    if (name.number == dos_error) {
      return std::string(name.text) + " (DOS error " + std::to_string(dos_error) + ")";
    }
  }
  return "DOS error " + std::to_string(dos_error);
}

}  // namespace rt
