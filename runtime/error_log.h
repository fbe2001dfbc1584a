#pragma once
// The sysop's error log: one line for every failure a sysop must know of
// (a fatal end, a run-time error, a refused file or link, a rumour that could
// not be stored), with the program, the node, the caller's name and the
// detail (the file's full path and the operating system's reason).
//
// The lines go to syslog under the program's name (the journal on Debian),
// or, when RUMOUR_LOG names a file, are appended to that file instead. What
// the caller and the sysop's screen are shown is not changed by the log.

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

// The environment setting that names a file to append the log to.
inline constexpr char kLogVariable[] = "RUMOUR_LOG";

// Where log lines go. `ident` is the program's name, `line` the message with
// its node and caller already in front, free of control bytes.
class ErrorLogSink {
 public:
  virtual ~ErrorLogSink() = default;
  // False when the line could not be written.
  virtual bool Write(std::string_view ident, std::string_view line) = 0;
};

// The system log: one datagram per line to the local syslog socket, in the
// form syslog(3) sends ("<11>Dec 31 23:59:59 murmel[42]: ..."), facility
// user, priority error; to a logger that listens on a stream, each line
// ended by a NUL. Never waits for a busy logger: a line it cannot take at
// once is lost rather than holding up a caller.
class SyslogSink final : public ErrorLogSink {
 public:
  explicit SyslogSink(std::string socket_path = "/dev/log");
  bool Write(std::string_view ident, std::string_view line) override;

 private:
  std::string socket_path_;
};

// A file the sysop named: each line ("2026-12-31T23:59:59+0000 murmel[42]:
// ...") is appended with one write() on an O_APPEND descriptor, so several
// nodes interleave whole lines. The file is made when missing; a link
// planted at its name by another user is not followed.
class FileSink final : public ErrorLogSink {
 public:
  explicit FileSink(std::string path);
  bool Write(std::string_view ident, std::string_view line) override;
  const std::string& path() const { return path_; }
  // Why the last line could not be written; empty when it was.
  const std::string& failure() const { return failure_; }

 private:
  std::string path_;
  std::string failure_;
};

// Names the program for its log lines (murmel, vivazu, pexhost) and picks
// the sink from RUMOUR_LOG. Mains call it first; without it the log uses the
// name the process was started by.
void OpenErrorLog(std::string_view ident);
// Replaces the sink (tests); nullptr goes back to the one OpenErrorLog picks.
// Returns the sink it replaces.
ErrorLogSink* SetErrorLogSink(ErrorLogSink* sink);

// What the lines say about the call, once start-up knows it: node 0 and an
// empty name are left out.
void SetLogNode(int node);
void SetLogCaller(std::string_view name);

// Writes one line: "node N, caller NAME: message". Bytes outside printable
// ASCII (and the backslash) are written as \xNN, so caller text can neither
// break a line nor reach a terminal that shows the log. A line the named
// file cannot take goes to syslog, with the reason. A line the same as the
// one before (the same file looked at twice) is not written again.
void LogError(std::string_view message);

// For a signal handler (a crash), where nothing may be allocated: writes
// one log line as LogError would, the node and caller in front, to the file
// RUMOUR_LOG names (when it is there and no link) or else to syslog.
// `message` must be printable ASCII. What it needs is prepared by
// PrepareLogFromSignalHandler() (the crash handlers' installation calls it)
// and again by OpenErrorLog, SetLogNode and SetLogCaller; before that, and
// with a test's sink installed, nothing is written.
void PrepareLogFromSignalHandler();
void LogErrorFromSignalHandler(const char* message, std::size_t length);

// The operating system's reason for an errno value ("Permission denied").
std::string OsReason(int error_number);
// The reason for a DOS error number, when that is all that is known
// ("access denied (DOS error 5)").
std::string DosReason(int dos_error);
// The OS's reason when there is one, else the DOS error's (for the DOS
// error number and errno that OpenedFile carries).
std::string FailureReason(int dos_error, int os_error);

// "/full/path/NAME: reason" for a file that failed: `dos_path` as the
// program named it, its DOS error number and the errno behind it (0: none).
std::string FileFailure(std::string_view dos_path, int dos_error, int os_error = 0);

// The text of a log line for `message`, with the node and caller in front
// and every byte made printable as LogError writes it.
std::string LogLine(std::string_view message);

}  // namespace rt
