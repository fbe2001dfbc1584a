#include "pex/runner/plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

#include "runtime/dos_path.h"

namespace pex {

std::unique_ptr<Plugin> Plugin::Load(const std::string& dos_path, std::string* error) {
  std::string path = rt::ResolveDosPath(dos_path);
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = dos_path + ": no such plug-in file";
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
