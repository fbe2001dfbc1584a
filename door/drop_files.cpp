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

bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= std::size_t(written);
  }
  return true;
}

}  // namespace

void ReadDropFiles() {
  DoorState& state = State();
  if (!state.PortGiven) ReadDorinfo();
  // Opened for reading and writing, as the record is written back later: a
  // read-only record is as good as none.
  const std::string path = rt::ResolveDosPath(state.DropPath + "EXITINFO.BBS");
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) FatalExit("EXITINFO.BBS NOT FOUND!", 7);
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
    // The record goes to a new file that then takes the old one's place, so
    // a full disk or a crash never leaves the board a torn record.
    const std::string path = rt::ResolveDosPath(state.DropPath + "EXITINFO.BBS");
    const std::string temporary = path + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
      bool written = WriteAll(fd, state.ExitInfo.data(), ExitInfoRecord::kSize);
      written = close(fd) == 0 && written;
      if (!written || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
    } else {
      // No room for a second file beside it: write in place.
      fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd >= 0) {
        WriteAll(fd, state.ExitInfo.data(), ExitInfoRecord::kSize);
        close(fd);
      }
    }
  }
  pc::Console().SetTextColour(7);
}

}  // namespace door
