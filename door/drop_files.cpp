#include "door/drop_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "door/fossil.h"
#include "door/platform/text_console.h"
#include "door/status_bar.h"
#include "runtime/dos_path.h"
#include "runtime/error_log.h"
#include "runtime/file_io.h"
#include "runtime/text_file.h"

namespace door {

std::optional<DorinfoLine> ReadDorinfo(const std::string& dos_path, std::string* failure) {
  rt::TextReader file;
  if (const int error = file.Open(dos_path); error != 0) {
    if (failure != nullptr) *failure = rt::FileFailure(dos_path, error, file.open_os_error());
    return std::nullopt;
  }
  // The port is the fourth line's, read as a DORINFO file alone is read.
  std::string lines;
  std::string line;
  for (int i = 0; i < DorinfoLines::kPort; ++i) {
    file.ReadLine(line);
    lines += line + '\n';
  }
  file.Close();
  const BoardCall call = ReadDorinfoDef(lines);
  DorinfoLine result;
  result.local = call.com_port == 0;
  result.port = int16_t(result.local ? 0 : call.com_port - 1);
  return result;
}

bool ReadExitInfo(const std::string& dos_path, ExitInfoRecord& record, std::string* failure) {
  const std::string path = rt::ResolveDosPath(dos_path);
  // A FIFO or a device there counts as no record, never as a wait.
  const rt::OpenedFile file = rt::OpenInputFile(path, O_RDWR);
  if (!file.ok()) {
    if (failure != nullptr) *failure = rt::FileFailure(path, file.error, file.os_error);
    return false;
  }
  const int fd = file.fd;
  record.Clear();
  std::size_t got = 0;
  while (got < ExitInfoRecord::kSize) {
    ssize_t n = read(fd, record.data() + got, ExitInfoRecord::kSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  close(fd);
  return true;
}

void ClearBarReleasePortWriteBackRecord() {
  DoorState& state = State();
  ClearStatusRow();
  if (!state.Local) FossilDeinit();
  // A record from DOOR32.SYS or DOOR.SYS goes nowhere: those boards read
  // neither file back, and an EXITINFO.BBS made here would take over the
  // next call.
  if (!state.TestMode && state.DropFile == DropFileKind::kExitInfo &&
      !state.ExitInfo.UserName().empty()) {
    // The record replaces the old one whole, so a full disk or a crash never
    // leaves the board a torn record, and nothing planted beside it is
    // followed. A failure goes to the log: the door ends as it would have.
    const std::string path = rt::ResolveDosPath(state.DropPath + "EXITINFO.BBS");
    if (const int error = rt::ReplaceFile(path, state.ExitInfo.data(), ExitInfoRecord::kSize)) {
      rt::LogError("cannot write the caller's record back: " + rt::FileFailure(path, error));
    }
  }
  pc::Console().SetTextColour(7);
}

}  // namespace door
