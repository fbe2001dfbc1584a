#include "door/drop_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "door/fossil.h"
#include "door/platform/text_console.h"
#include "door/status_bar.h"
#include "runtime/dos_path.h"
#include "runtime/file_io.h"
#include "runtime/text_file.h"

namespace door {

std::string DorinfoName(int node) {
  return "DORINFO" + std::to_string(node) + ".DEF";
}

std::optional<DorinfoLine> ReadDorinfo(const std::string& dos_path) {
  rt::TextReader file;
  if (file.Open(dos_path) != 0) return std::nullopt;
  std::string line;
  for (int i = 0; i < 4; ++i) file.ReadLine(line);
  file.Close();
  DorinfoLine result;
  if (line.size() == 4 && line.compare(0, 3, "COM") == 0 && line[3] >= '0' && line[3] <= '9') {
    if (line[3] == '0') {
      result.local = true;
    } else {
      result.port = int16_t(line[3] - '1');
    }
  }
  return result;
}

bool ReadExitInfo(const std::string& dos_path, ExitInfoRecord& record) {
  const std::string path = rt::ResolveDosPath(dos_path);
  // A FIFO or a device there counts as no record, never as a wait.
  const rt::OpenedFile file = rt::OpenInputFile(path, O_RDWR);
  if (!file.ok()) return false;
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

void WriteBackDropFile() {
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
    // followed. A failure is not reported: the door ends as it would have.
    const std::string path = rt::ResolveDosPath(state.DropPath + "EXITINFO.BBS");
    (void)rt::ReplaceFile(path, state.ExitInfo.data(), ExitInfoRecord::kSize);
  }
  pc::Console().SetTextColour(7);
}

}  // namespace door
