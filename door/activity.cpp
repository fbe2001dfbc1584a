#include "door/activity.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "door/clock.h"
#include "door/door.h"
#include "door/platform/interrupts.h"
#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/error_log.h"
#include "runtime/file_io.h"
#include "runtime/program.h"

namespace door {

namespace {

// Appends one line and CR LF to the board's log, shared by every node: the
// line goes out in one write() on an O_APPEND descriptor under an exclusive
// flock(), as the store's lines do, so lines of several nodes never mix. A
// link planted in place of the log is not followed. Best effort: the caller
// ignores the result.
int AppendBoardLogLine(std::string_view dos_name, std::string_view text) {
  const std::string path = rt::ResolveDosPath(dos_name);
  const rt::OpenedFile file = rt::OpenOutputFile(path, O_WRONLY | O_APPEND);
  if (!file.ok()) return file.error;
  std::string line(text);
  line += "\r\n";
  int result = 0;
  while (flock(file.fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      result = rt::DosErrorFromErrno(errno, rt::IoDirection::kWrite);
      break;
    }
  }
  if (result == 0) result = rt::WriteAll(file.fd, line);
  if (close(file.fd) != 0 && result == 0) {
    result = rt::DosErrorFromErrno(errno, rt::IoDirection::kWrite);
  }
  return result;
}

// The board relies on the activity file: a failure is a run-time error,
// the file and the reason logged first.
[[noreturn]] void ActivityFailed(const std::string& path, int error, int os_error) {
  rt::LogError("cannot write the activity file " + rt::FileFailure(path, error, os_error));
  rt::RunError(error);
}

}  // namespace

std::string TwoDigits(uint16_t value) {
  std::string text = std::to_string(value);
  return text.size() == 1 ? "0" + text : text;
}

void WriteActivity(std::string_view text) {
  const DoorState& state = State();
  if (state.BbsKind == BoardKind::kNone || state.BbsKind == BoardKind::kSynchronet) return;
  const std::string path =
      rt::ResolveDosPath(state.BbsPath + "USERDOES." + std::to_string(state.Node));
  // The board relies on this file: any failure is a run-time failure. The
  // board's directory may be writable by others: a link planted there is not
  // followed, and nothing but a regular file is written.
  const rt::OpenedFile file = rt::OpenOutputFile(path, O_WRONLY | O_TRUNC);
  if (!file.ok()) ActivityFailed(path, file.error, file.os_error);
  std::string line(text);
  line += "\r\n";
  if (int error = rt::WriteAll(file.fd, line); error != 0) {
    const int os_error = errno;
    close(file.fd);
    ActivityFailed(path, error, os_error);
  }
  if (close(file.fd) != 0) {
    ActivityFailed(path, rt::DosErrorFromErrno(errno, rt::IoDirection::kWrite), errno);
  }
}

void WriteLogLine(std::string_view text) {
  const DoorState& state = State();
  if (state.BbsKind == BoardKind::kNone || state.BbsKind == BoardKind::kSynchronet ||
      state.ExitInfo.Baud() == 0) {
    return;
  }
  std::string_view name;
  switch (state.BbsKind) {
    case BoardKind::kRemoteAccess:
      name = "ra.log";
      break;
    case BoardKind::kProBoard:
      name = "proboard.log";
      break;
    default:
      name = "impact.log";
      break;
  }
  pc::Registers date;
  date.ax = 0x2a00;
  pc::Interrupt(pc::kDosInterrupt, date);
  const ClockReading time = ReadClock();
  const std::string clock =
      TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second);
  std::string line;
  if (state.BbsKind == BoardKind::kRemoteAccess) {
    line = "> " + clock + "  ";
  } else {
    const int month = date.dh();
    const std::string_view month_name =
        month >= 1 && month <= 12 ? MonthNames[std::size_t(month - 1)] : "???";
    line = TwoDigits(date.dl()) + "-" + std::string(month_name) + "-" +
           TwoDigits(uint16_t(date.cx % 100)) + " " + clock + " ";
  }
  line += text;
  // Best effort: the log may miss a line, the door goes on.
  (void)AppendBoardLogLine(name, line);
}

}  // namespace door
