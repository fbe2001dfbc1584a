// Reads arbitrary bytes as DOOR32.SYS. Beyond not crashing: the call keeps
// to the record's fields (texts cut, every other byte zero, no location, no
// minutes used), a local call has no handle and baud 0, and neither the
// kind of line ends nor anything after the eleventh line changes the call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/board_drop_files.h"
#include "door/board_drop_files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const door::BoardCall call = door::ReadDoor32Sys(bytes);

  door::fuzz::CheckRecordFields(call.record);
  door::fuzz::Check(call.record.UserLocation().empty());
  door::fuzz::Check(call.com_port == 0);
  door::fuzz::Check(call.handle >= -1);
  if (call.line == door::CallLine::kLocal) {
    door::fuzz::Check(call.handle == -1 && call.record.Baud() == 0);
  }

  const std::string lf = door::fuzz::WithLfEnds(bytes);
  door::fuzz::CheckSameCall(call, door::ReadDoor32Sys(lf));
  door::fuzz::CheckSameCall(call, door::ReadDoor32Sys(door::fuzz::WithCrLfEnds(lf)));
  door::fuzz::CheckSameCall(call, door::ReadDoor32Sys(door::fuzz::FirstLines(lf, 11) + "2\n99\n"));
  return 0;
}
