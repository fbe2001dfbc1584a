#include "door/drop_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "door/door.h"
#include "door/exit.h"
#include "door/fossil.h"
#include "door/platform/text_console.h"
#include "door/status.h"
#include "runtime/dos_path.h"
#include "runtime/file_io.h"
#include "runtime/text_file.h"

namespace door {

namespace {

void ReadDorinfo() {
  DoorState& state = State();
  const std::string name = "DORINFO" + std::to_string(state.Node) + ".DEF";
  rt::TextReader file;
  if (file.Open(state.DropPath + name) != 0) FatalExit("ERROR READING " + name, 7);
  std::string line;
  for (int i = 0; i < 4; ++i) file.ReadLine(line);
  file.Close();
  state.Local = false;
  state.Port = 0;
  if (line.size() == 4 && line.compare(0, 3, "COM") == 0 && line[3] >= '0' && line[3] <= '9') {
    if (line[3] == '0') {
      state.Local = true;
    } else {
      state.Port = int16_t(line[3] - '1');
    }
  }
}

}  // namespace

void ReadDropFiles() {
  DoorState& state = State();
  if (!state.PortGiven) ReadDorinfo();
  // Opened for reading and writing, as the record is written back later: a
  // read-only record is as good as none.
  const std::string path = rt::ResolveDosPath(state.DropPath + "EXITINFO.BBS");
  // A FIFO or a device there counts as no record, never as a wait.
  const rt::OpenedFile file = rt::OpenInputFile(path, O_RDWR);
  if (!file.ok()) FatalExit("EXITINFO.BBS NOT FOUND!", 7);
  const int fd = file.fd;
  // A short record fills only as far as it goes; the rest stays zero.
  state.ExitInfo.Clear();
  std::size_t got = 0;
  while (got < ExitInfoRecord::kSize) {
    ssize_t n = read(fd, state.ExitInfo.data() + got, ExitInfoRecord::kSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  close(fd);
}

void WriteBackDropFile() {
  DoorState& state = State();
  ClearStatusRow();
  if (!state.Local) FossilDeinit();
  if (!state.TestMode && !state.ExitInfo.UserName().empty()) {
    // The record replaces the old one whole, so a full disk or a crash never
    // leaves the board a torn record, and nothing planted beside it is
    // followed. A failure is not reported: the door ends as it would have.
    const std::string path = rt::ResolveDosPath(state.DropPath + "EXITINFO.BBS");
    (void)rt::ReplaceFile(path, state.ExitInfo.data(), ExitInfoRecord::kSize);
  }
  pc::Console().SetTextColour(7);
}

}  // namespace door
