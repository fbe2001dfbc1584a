#pragma once
// Loading a plug-in: a shared object that exports PexAttach and PexMain.

#include <memory>
#include <string>

#include "pex/host/host.h"

namespace pex {

class Plugin {
 public:
  // Loads the plug-in at `path` (a DOS name: any case). Nothing, with a
  // message in `error`, when the file is missing, is no shared object, or
  // lacks an entry point.
  static std::unique_ptr<Plugin> Load(const std::string& path, std::string* error);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // The plug-in's name for its argument 0: the file name without directory
  // and extension.
  const std::string& name() const { return name_; }
  PexAttachEntry attach() const { return attach_; }
  PexMainEntry main() const { return main_; }

 private:
  Plugin() = default;
  void* handle_ = nullptr;
  std::string name_;
  PexAttachEntry attach_ = nullptr;
  PexMainEntry main_ = nullptr;
};

}  // namespace pex
