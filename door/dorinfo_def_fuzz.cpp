// Reads arbitrary bytes as a DORINFO file that comes alone. Beyond not
// crashing: the call keeps to the record's fields (texts cut, every other
// byte zero, no minutes used), names a port from 0 to 9 and never a handle
// or a node, a local call is port 0 with baud 0, and neither the kind of
// line ends nor anything after the thirteenth line changes the call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/board_drop_files.h"
#include "door/board_drop_files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const door::BoardCall call = door::ReadDorinfoDef(bytes);

  door::fuzz::CheckRecordFields(call.record);
  door::fuzz::Check(call.handle == -1 && call.node == 0);
  door::fuzz::Check(call.com_port >= 0 && call.com_port <= 9);
  door::fuzz::Check((call.line == door::CallLine::kLocal) == (call.com_port == 0));
  door::fuzz::Check(call.line == door::CallLine::kLocal || call.line == door::CallLine::kSerial);
  if (call.line == door::CallLine::kLocal) door::fuzz::Check(call.record.Baud() == 0);

  const std::string lf = door::fuzz::WithLfEnds(bytes);
  door::fuzz::CheckSameCall(call, door::ReadDorinfoDef(lf));
  door::fuzz::CheckSameCall(call, door::ReadDorinfoDef(door::fuzz::WithCrLfEnds(lf)));
  door::fuzz::CheckSameCall(call,
                            door::ReadDorinfoDef(door::fuzz::FirstLines(lf, 13) + "COM0\n99\n"));
  return 0;
}
