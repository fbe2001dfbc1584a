#include "door/activity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "door/door.h"
#include "door/platform/interrupts.h"
#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/program.h"
#include "runtime/store.h"

namespace door {

std::string TwoDigits(uint16_t value) {
  std::string text = std::to_string(value);
  return text.size() == 1 ? "0" + text : text;
}

void WriteActivity(std::string_view text) {
  const DoorState& state = State();
  if (state.BbsKind == BoardKind::kNone) return;
  const std::string path =
      rt::ResolveDosPath(state.BbsPath + "USERDOES." + std::to_string(state.Node));
  // The board relies on this file: any failure is a run-time failure.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) rt::RunError(rt::DosErrorFromErrno(errno, rt::IoDirection::kWrite, path));
  std::string line(text);
  line += "\r\n";
  ssize_t written;
  do {
    written = write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0 || std::size_t(written) != line.size()) {
    const int error = written < 0 ? rt::DosErrorFromErrno(errno, rt::IoDirection::kWrite)
                                  : int{rt::kDiskWriteError};
    close(fd);
    rt::RunError(error);
  }
  if (close(fd) != 0) rt::RunError(rt::DosErrorFromErrno(errno, rt::IoDirection::kWrite));
}

void WriteLogLine(std::string_view text) {
  const DoorState& state = State();
  if (state.BbsKind == BoardKind::kNone || state.ExitInfo.Baud() == 0) return;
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
  (void)rt::AppendStoreLine(name, line);
}

}  // namespace door
