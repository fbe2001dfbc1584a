#pragma once
// Loading a plug-in: a shared object that exports PexAttach and PexMain.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pex/host/host.h"

namespace pex {

// Why a file whose first bytes are `header` cannot be a plug-in for the
// program whose own first bytes are `own_header`: empty when it may be one
// (an ELF shared object of the same class, byte order and machine).
std::string PluginHeaderProblem(std::string_view header, std::string_view own_header);

// The file a plug-in name stands for. A name with a directory part is taken
// as it is; a bare name is looked for in each of `directories` in turn (each
// ending in "/", "" for the current directory), any case. Nothing when no
// directory holds it.
std::optional<std::string> LocatePlugin(const std::string& name,
                                        const std::vector<std::string>& directories);

class Plugin {
 public:
  // Loads the plug-in at `path` (a DOS name: any case). Nothing, with a
  // message in `error`, when the file is missing, is no shared object, or
  // lacks an entry point. Only a file that looks like a shared object for
  // this machine is handed to the dynamic loader.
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
