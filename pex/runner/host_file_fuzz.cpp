// A text file of any bytes read through the host: CR LF pairs come back as
// LF, nothing after a Ctrl-Z is read, and the end is reached.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pex/runner/host_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const struct Scratch {
    std::string path = "/tmp/host_file_fuzz." + std::to_string(getpid());
    ~Scratch() { unlink(path.c_str()); }
  } scratch;
  const std::string& path = scratch.path;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  auto file = pex::HostFile::Open(path, "r");
  if (!file) std::abort();
  std::string text;
  for (int c; (c = file->ReadChar()) >= 0;) {
    if (c == 0x1a || text.size() > size) std::abort();
    text += char(c);
  }
  if (!file->AtEof()) std::abort();
  std::string expected;
  for (std::size_t i = 0; i < size && data[i] != 0x1a; ++i) {
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
    expected += char(data[i]);
  }
  if (text != expected) std::abort();
  return 0;
}
