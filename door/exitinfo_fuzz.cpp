// Reads arbitrary bytes as EXITINFO.BBS through the door's own drop-file
// reading, charges time and writes the record back. Beyond not crashing:
// the texts stay inside their fields, and the file written back is the
// first 2363 bytes read (a short file filled with zeros) with only the
// minutes used and left changed; a record without a name is never written.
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

using door::ExitInfoRecord;

using rt::fuzz::Check;
using rt::fuzz::ReadWhole;
using rt::fuzz::WriteWhole;

const std::string& Board() {
  static const std::string dir = [] { return rt::fuzz::MakeDirectory("exitinfo-fuzz"); }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = Board() + "/EXITINFO.BBS";
  WriteWhole(path, bytes);

  door::testing::TestPc machine;
  door::DoorState& state = door::State();
  state.TestMode = false;
  state.PortGiven = true;
  state.Local = true;
  state.DropPath = Board() + "/";
  door::ReadDropFiles();

  ExitInfoRecord& record = state.ExitInfo;
  Check(record.UserName().size() <= ExitInfoRecord::kUserNameMax);
  Check(record.UserLocation().size() <= ExitInfoRecord::kUserLocationMax);
  const bool named = !record.UserName().empty();

  // What the door changes: the minutes, as the time accounting would.
  const uint16_t left = uint16_t(record.MinutesLeft() ^ 0x5a5a);
  const int16_t used = int16_t(record.MinutesUsed() + 7);
  record.SetMinutesLeft(left);
  record.SetMinutesUsed(used);
  door::ClearBarReleasePortWriteBackRecord();

  const std::string after = ReadWhole(path);
  if (!named) {
    Check(after == bytes);
    return 0;
  }
  Check(after.size() == ExitInfoRecord::kSize);
  std::string wanted(bytes.substr(0, ExitInfoRecord::kSize));
  wanted.resize(ExitInfoRecord::kSize, '\0');
  auto put_word = [&wanted](std::size_t offset, uint16_t value) {
    wanted[offset] = char(value & 0xff);
    wanted[offset + 1] = char(value >> 8);
  };
  put_word(ExitInfoRecord::kMinutesLeftOffset, left);
  put_word(ExitInfoRecord::kMinutesUsedOffset, uint16_t(used));
  Check(after == wanted);
  return 0;
}
