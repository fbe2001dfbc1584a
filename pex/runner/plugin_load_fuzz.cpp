// Loading a file of any bytes as a plug-in: whatever is plainly no shared
// object for this machine is refused with its reason before the dynamic
// loader sees it, the message names the file and says nothing of its bytes,
// and only the file's first 64 bytes decide.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pex/runner/plugin.h"

namespace {

std::string OwnHeader() {
  std::string header(64, '\0');
  std::FILE* self = std::fopen("/proc/self/exe", "rb");
  if (self == nullptr) __builtin_trap();
  header.resize(std::fread(header.data(), 1, header.size(), self));
  std::fclose(self);
  return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  static const std::string own = OwnHeader();
  static const struct Scratch {
    std::string path = "/tmp/plugin_load_fuzz." + std::to_string(getpid()) + ".PEX";
    ~Scratch() { unlink(path.c_str()); }
  } scratch;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const std::string problem = pex::PluginHeaderProblem(bytes, own);
  if (size > 64 && pex::PluginHeaderProblem(bytes.substr(0, 64), own) != problem) {
    __builtin_trap();
  }
  if (problem.empty()) {
    // A header the loader would be handed: it must at least say ELF shared
    // object of this machine. The loader itself is not fuzzed.
    if (size < 64 || bytes.compare(0, 4, "\177ELF") != 0 || bytes[4] != own[4] ||
        bytes[5] != own[5] || bytes.compare(18, 2, own, 18, 2) != 0) {
      __builtin_trap();
    }
    return 0;
  }

  std::FILE* out = std::fopen(scratch.path.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  std::string error;
  if (pex::Plugin::Load(scratch.path, &error) != nullptr) __builtin_trap();
  if (error != scratch.path + ": not a plug-in (" + problem + ")") __builtin_trap();
  return 0;
}
