#include "runtime/error_log.h"

#include <errno.h>
#include <fcntl.h>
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

void ChooseSink(LogState& state) {
  const char* file = std::getenv(kLogVariable);
  state.file.reset(file != nullptr && *file != '\0' ? new FileSink(file) : nullptr);
  state.chosen = true;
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

}  // namespace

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

  const auto* to = reinterpret_cast<const sockaddr*>(&address);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent;
  do {
    sent = sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL, to,
                  sizeof address);
  } while (sent < 0 && errno == EINTR);
  close(fd);
  if (sent >= 0 || errno != EPROTOTYPE) return sent == ssize_t(datagram.size());
  // A logger that listens on a stream (syslog-ng's unix-stream) takes each
  // message ended by a NUL, as syslog(3) sends it there.
  datagram += '\0';
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sent = -1;
  if (connect(fd, to, sizeof address) == 0) {
    do {
      sent = send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
  }
  close(fd);
  return sent == ssize_t(datagram.size());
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
  return previous;
}

void SetLogNode(int node) {
  State().node = node;
}

void SetLogCaller(std::string_view name) {
  State().caller = name;
}

std::string LogLine(std::string_view message) {
  const LogState& state = State();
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
