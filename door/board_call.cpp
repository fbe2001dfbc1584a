#include "door/board_call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "door/door.h"
#include "runtime/dos_path.h"
#include "runtime/file_io.h"

namespace door {

namespace {

constexpr std::size_t kMostBytesRead = 64 * 1024;
constexpr int16_t kMostNode = 255;

LineHandOver line_hand_over = nullptr;

bool IsRegularFile(const std::string& dos_path) {
  struct stat info;
  return stat(rt::ResolveDosPath(dos_path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file's first bytes, or nothing when it is absent or cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& dos_path) {
  const rt::OpenedFile file = rt::OpenInputFile(rt::ResolveDosPath(dos_path), O_RDONLY);
  if (!file.ok()) return std::nullopt;
  std::string bytes(kMostBytesRead, '\0');
  std::size_t got = 0;
  bool failed = false;
  while (got < bytes.size()) {
    const ssize_t n = read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  close(file.fd);
  if (failed) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::optional<FoundBoardCall> FindBoardCall(const std::string& drop_path) {
  if (IsRegularFile(drop_path + "EXITINFO.BBS")) return std::nullopt;
  if (const auto bytes = ReadSmallFile(drop_path + "DOOR32.SYS")) {
    return FoundBoardCall{DropFileKind::kDoor32Sys, ReadDoor32Sys(*bytes)};
  }
  if (const auto bytes = ReadSmallFile(drop_path + "DOOR.SYS")) {
    return FoundBoardCall{DropFileKind::kDoorSys, ReadDoorSys(*bytes)};
  }
  return std::nullopt;
}

void SetLineHandOver(LineHandOver hand_over) {
  line_hand_over = hand_over;
}

void TakeBoardCall(const FoundBoardCall& found, bool node_given) {
  DoorState& state = State();
  const BoardCall& call = found.call;
  state.DropFile = found.kind;
  state.ExitInfo = call.record;
  // A node the file gives outside the door's range is left for the one
  // start-up already has.
  if (!node_given && call.node >= 1 && call.node <= kMostNode) state.Node = int16_t(call.node);

  if (!state.PortGiven) {
    state.Local = call.line == CallLine::kLocal;
    state.Port = 0;
    if (found.kind == DropFileKind::kDoorSys && !state.Local) {
      state.Port = int16_t(call.com_port - 1);
    }
  }
  // A local call has no handle: a "/P" port then opens as its setting says.
  if (found.kind == DropFileKind::kDoor32Sys && call.line != CallLine::kLocal && !state.Local &&
      line_hand_over != nullptr) {
    const bool usable = call.line == CallLine::kSerial || call.line == CallLine::kTelnet;
    line_hand_over(state.Port, usable ? call.handle : -1, call.line == CallLine::kTelnet);
  }
}

}  // namespace door
