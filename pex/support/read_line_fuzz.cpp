// A rumour store of any bytes read line by line: no line is longer than the
// maximum and every call makes progress until the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pex/host/fake/fake_host.h"
#include "pex/host/host.h"
#include "pex/support/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  pex::FakeHost host;
  host.files["/store"] = std::string(reinterpret_cast<const char*>(data), size);
  int file = pex::HostOpenFile("/store", "r");
  char line[200];
  for (std::size_t calls = 0; !pex::HostAtEof(file); ++calls) {
    if (calls > size + 1) std::abort();  // every call takes at least one byte
    pex::PexReadLine(line, 80, file);
    if (std::strlen(line) > 80) std::abort();
  }
  pex::HostCloseFile(file);
  return 0;
}
