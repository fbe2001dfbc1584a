// Reads arbitrary bytes as the board's DORINFO1.DEF through the door's own
// drop-file reading. Beyond not crashing: the port is COM1 to COM9 or a
// local call, a local call stands on port 0, and the file names what the
// door took: "COM0" for a local call, "COM<n>" for port n - 1 above COM1.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/door.h"
#include "door/drop_files.h"
#include "door/startup.h"
#include "door/test_pc.h"
#include "runtime/fuzz_support.h"

namespace {

using rt::fuzz::Check;
using rt::fuzz::WriteWhole;

const std::string& Board() {
  static const std::string dir = [] {
    const std::string pattern = rt::fuzz::MakeDirectory("dorinfo-fuzz");
    WriteWhole(pattern + "/EXITINFO.BBS", std::string(door::ExitInfoRecord::kSize, '\0'));
    return pattern;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WriteWhole(Board() + "/DORINFO1.DEF", bytes);

  door::testing::TestPc machine;
  door::DoorState& state = door::State();
  state.TestMode = false;
  state.Node = 1;
  state.DropPath = Board() + "/";
  state.Port = 77;
  state.Local = true;
  door::ReadDropFiles();

  Check(state.Port >= 0 && state.Port <= 8);
  if (state.Local) {
    Check(state.Port == 0);
    Check(bytes.find("COM0") != std::string_view::npos);
  } else if (state.Port > 0) {
    Check(bytes.find("COM" + std::to_string(state.Port + 1)) != std::string_view::npos);
  }
  Check(state.Node == 1);
  return 0;
}
