// Parses arbitrary bytes as /proc/self/mountinfo: every line either is
// refused or gives a mount whose fields hold no field separator, the search
// by device finds only a mount of that device, and the verdict is one of the
// losing options or none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/fuzz_support.h"
#include "runtime/mount_info.h"

using rt::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::optional<rt::MountEntry> entry =
        rt::ParseMountInfoLine(text.substr(start, end - start));
    if (entry) {
      Check(entry->mount_options.find(' ') == std::string::npos);
      Check(entry->super_options.find('\n') == std::string::npos);
      for (rt::NetworkFileSystem kind :
           {rt::NetworkFileSystem::kNfs, rt::NetworkFileSystem::kSmb}) {
        const std::string option = rt::LosingMountOption(kind, *entry);
        Check(option.empty() || option == "nolock" || option == "local_lock=flock" ||
              option == "local_lock=all" || option == "soft" || option == "softerr" ||
              option == "nobrl");
      }
      const std::optional<rt::MountEntry> found =
          rt::FindMount(text, entry->major, entry->minor, entry->mount_point);
      Check(found && found->major == entry->major && found->minor == entry->minor);
    }
    start = end + 1;
  }
  return 0;
}
