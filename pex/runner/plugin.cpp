#include "pex/runner/plugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "runtime/dos_path.h"

namespace pex {

namespace {

// The parts of an ELF file's identification and header that tell whether
// the loader can take it at all.
constexpr std::size_t kHeaderSize = 64;  // a 64-bit ELF header; 32-bit ones are shorter
constexpr std::size_t kClassAt = 4;
constexpr std::size_t kByteOrderAt = 5;
constexpr std::size_t kTypeAt = 16;
constexpr std::size_t kMachineAt = 18;
constexpr uint8_t kLittleEndian = 1;
constexpr uint16_t kSharedObject = 3;
constexpr std::string_view kMagic = "\177ELF";
static_assert(kMagic.size() == 4 && kMachineAt + 2 <= kHeaderSize);

uint16_t HeaderWord(std::string_view header, std::size_t at) {
  const auto low = uint8_t(header[at]);
  const auto high = uint8_t(header[at + 1]);
  return header[kByteOrderAt] == char(kLittleEndian) ? uint16_t(low | high << 8)
                                                     : uint16_t(high | low << 8);
}

// Up to the first kHeaderSize bytes of the file at `path`.
std::string ReadHeader(const std::string& path) {
  std::string header(kHeaderSize, '\0');
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::size_t got = 0;
  while (got < header.size()) {
    ssize_t n = read(fd, header.data() + got, header.size() - got);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  close(fd);
  header.resize(got);
  return header;
}

}  // namespace

std::string PluginHeaderProblem(std::string_view header, std::string_view own_header) {
  if (header.empty()) return "an empty file";
  if (header.size() < kHeaderSize || header.substr(0, kMagic.size()) != kMagic) {
    return "no shared object";
  }
  if (own_header.size() < kHeaderSize) return "this program's own header is unreadable";
  if (header[kClassAt] != own_header[kClassAt] ||
      header[kByteOrderAt] != own_header[kByteOrderAt] ||
      HeaderWord(header, kMachineAt) != HeaderWord(own_header, kMachineAt)) {
    return "built for another machine";
  }
  if (HeaderWord(header, kTypeAt) != kSharedObject) return "no shared object";
  return {};
}

std::optional<std::string> LocatePlugin(const std::string& name,
                                        const std::vector<std::string>& directories) {
  if (name.find_first_of("/\\") != std::string::npos) return name;
  for (const std::string& directory : directories) {
    struct stat info;
    std::string candidate = directory + name;
    if (stat(rt::ResolveDosPath(candidate).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::unique_ptr<Plugin> Plugin::Load(const std::string& dos_path, std::string* error) {
  std::string path = rt::ResolveDosPath(dos_path);
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = dos_path + ": no such plug-in file";
    return nullptr;
  }
  // The dynamic loader trusts what it maps; anything that is plainly no
  // shared object for this machine stops here.
  if (std::string problem = PluginHeaderProblem(ReadHeader(path), ReadHeader("/proc/self/exe"));
      !problem.empty()) {
    *error = dos_path + ": not a plug-in (" + problem + ")";
    return nullptr;
  }
  // A name without a directory would make dlopen search the library path.
  char* absolute = realpath(path.c_str(), nullptr);
  if (absolute == nullptr) {
    *error = dos_path + ": no such plug-in file";
    return nullptr;
  }
  std::string full = absolute;
  std::free(absolute);

  std::unique_ptr<Plugin> plugin(new Plugin);
  plugin->handle_ = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin->handle_ == nullptr) {
    const char* why = dlerror();
    *error = dos_path + ": not a plug-in (" + (why != nullptr ? why : "cannot be loaded") + ")";
    return nullptr;
  }
  plugin->attach_ = reinterpret_cast<PexAttachEntry>(dlsym(plugin->handle_, "PexAttach"));
  plugin->main_ = reinterpret_cast<PexMainEntry>(dlsym(plugin->handle_, "PexMain"));
  if (plugin->attach_ == nullptr || plugin->main_ == nullptr) {
    *error = dos_path + ": not a plug-in (no " +
             (plugin->attach_ == nullptr ? "PexAttach" : "PexMain") + " entry point)";
    return nullptr;
  }
  // The name the plug-in is installed under, not that of a link's target.
  std::size_t slash = path.find_last_of('/');
  plugin->name_ = path.substr(slash + 1);
  std::size_t dot = plugin->name_.find_last_of('.');
  if (dot != std::string::npos && dot > 0) plugin->name_.resize(dot);
  return plugin;
}

Plugin::~Plugin() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace pex
