// Reads arbitrary bytes as DOOR.SYS. Beyond not crashing: the call keeps to
// the record's fields (texts cut, every other byte zero, no minutes used),
// names a port from 0 to 255 and never a handle, a local call is port 0
// with baud 0, and neither the kind of line ends nor anything after the
// nineteenth line changes the call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/board_drop_files.h"
#include "door/board_drop_files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const door::BoardCall call = door::ReadDoorSys(bytes);

  door::fuzz::CheckRecordFields(call.record);
  door::fuzz::Check(call.handle == -1);
  door::fuzz::Check(call.com_port >= 0 && call.com_port <= 255);
  door::fuzz::Check(call.line == door::CallLine::kLocal || call.line == door::CallLine::kSerial);
  door::fuzz::Check((call.line == door::CallLine::kLocal) == (call.com_port == 0));
  if (call.line == door::CallLine::kLocal) door::fuzz::Check(call.record.Baud() == 0);

  const std::string lf = door::fuzz::WithLfEnds(bytes);
  door::fuzz::CheckSameCall(call, door::ReadDoorSys(lf));
  door::fuzz::CheckSameCall(call, door::ReadDoorSys(door::fuzz::WithCrLfEnds(lf)));
  door::fuzz::CheckSameCall(call, door::ReadDoorSys(door::fuzz::FirstLines(lf, 19) + "COM0:\n"));
  return 0;
}
