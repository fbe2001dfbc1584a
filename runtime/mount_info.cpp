#include "runtime/mount_info.h"

#include <array>
#include <vector>

namespace rt {

namespace {

struct MagicKind {
  uint64_t magic;
  NetworkFileSystem kind;
};
// statfs(2)'s f_type of the network file systems (linux/magic.h).
constexpr std::array<MagicKind, 4> kMagics{{
    {0x6969, NetworkFileSystem::kNfs},      // NFS_SUPER_MAGIC
    {0x517B, NetworkFileSystem::kSmb},      // SMB_SUPER_MAGIC
    {0xFF534D42, NetworkFileSystem::kSmb},  // CIFS_SUPER_MAGIC
    {0xFE534D42, NetworkFileSystem::kSmb},  // SMB2_SUPER_MAGIC
}};
static_assert(kMagics[0].magic == 0x6969 && kMagics[3].magic == 0xFE534D42);

// The options that lose lines, by file system. NFS: "nolock" and
// local_lock=flock or all keep flock() on this machine; "soft" and "softerr"
// give up on a server that does not answer, and a write already taken into
// the cache is lost. SMB: "nobrl" keeps locks local; "soft" as for NFS.
struct LosingOption {
  NetworkFileSystem kind;
  std::string_view option;
};
constexpr std::array<LosingOption, 7> kLosingOptions{{
    {NetworkFileSystem::kNfs, "nolock"},
    {NetworkFileSystem::kNfs, "local_lock=flock"},
    {NetworkFileSystem::kNfs, "local_lock=all"},
    {NetworkFileSystem::kNfs, "soft"},
    {NetworkFileSystem::kNfs, "softerr"},
    {NetworkFileSystem::kSmb, "nobrl"},
    {NetworkFileSystem::kSmb, "soft"},
}};
static_assert(kLosingOptions.back().kind == NetworkFileSystem::kSmb);

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// The kernel writes a space, tab, newline and backslash in a path as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1];
      const char b = field[i + 2];
      const char c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += char((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::optional<uint32_t> Number(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint32_t(c - '0');
  }
  return value;
}

bool HasOption(std::string_view options, std::string_view option) {
  for (std::string_view part : Split(options, ',')) {
    if (part == option) return true;
  }
  return false;
}

// True when `mount_point` is `path` or a directory above it.
bool Holds(std::string_view mount_point, std::string_view path) {
  if (mount_point == "/") return !path.empty() && path[0] == '/';
  return path.substr(0, mount_point.size()) == mount_point &&
         (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

}  // namespace

std::optional<MountEntry> ParseMountInfoLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (std::string_view field : Split(line, ' ')) {
    if (!field.empty()) fields.push_back(field);
  }
  // id, parent, major:minor, root, mount point, options, optional fields
  // ended by "-", then type, source, super options.
  if (fields.size() < 10) return std::nullopt;
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  if (dash + 2 >= fields.size()) return std::nullopt;
  const std::size_t colon = fields[2].find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<uint32_t> major = Number(fields[2].substr(0, colon));
  const std::optional<uint32_t> minor = Number(fields[2].substr(colon + 1));
  if (!major || !minor) return std::nullopt;
  MountEntry entry;
  entry.major = *major;
  entry.minor = *minor;
  entry.mount_point = Unescape(fields[4]);
  entry.mount_options = std::string(fields[5]);
  entry.fs_type = Unescape(fields[dash + 1]);
  if (dash + 3 < fields.size()) entry.super_options = std::string(fields[dash + 3]);
  return entry;
}

NetworkFileSystem NetworkFileSystemOfMagic(uint64_t magic) {
  for (const MagicKind& known : kMagics) {
    if (known.magic == magic) return known.kind;
  }
  return NetworkFileSystem::kNone;
}

std::string_view NetworkFileSystemName(NetworkFileSystem kind) {
  switch (kind) {
    case NetworkFileSystem::kNfs:
      return "NFS";
    case NetworkFileSystem::kSmb:
      return "SMB/CIFS";
    case NetworkFileSystem::kNone:
      break;
  }
  return {};
}

std::optional<MountEntry> FindMount(std::string_view mountinfo, uint32_t major, uint32_t minor,
                                    std::string_view path) {
  std::optional<MountEntry> found;
  bool found_holds = false;
  for (std::string_view line : Split(mountinfo, '\n')) {
    std::optional<MountEntry> entry = ParseMountInfoLine(line);
    if (!entry || entry->major != major || entry->minor != minor) continue;
    const bool holds = Holds(entry->mount_point, path);
    // A later mount on the same point covers an earlier one.
    if (!found ||
        (holds && (!found_holds || entry->mount_point.size() >= found->mount_point.size()))) {
      found = std::move(entry);
      found_holds = holds;
    }
  }
  return found;
}

std::string LosingMountOption(NetworkFileSystem kind, const MountEntry& mount) {
  for (const LosingOption& losing : kLosingOptions) {
    if (losing.kind != kind) continue;
    if (HasOption(mount.super_options, losing.option) ||
        HasOption(mount.mount_options, losing.option)) {
      return std::string(losing.option);
    }
  }
  return {};
}

}  // namespace rt
