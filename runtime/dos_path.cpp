/*
 * Turns DOS paths into Linux ones by walking them from the left. Each component is tried as
 * written, then matched without case in the directory resolved so far, so a later lookup depends
 * on the earlier ones. The other functions test a path's parent directory and make a path
 * absolute.
 */
#include "runtime/dos_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <string>
#include <vector>

namespace rt {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// lstat does not follow links, so a dangling link counts as an existing name.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` that equals `name` without regard to ASCII case;
// the smallest such name when several do, so the choice never depends on
// the order in which the directory lists them.
std::string FindWithoutCase(const std::string& directory, const std::string& name) {
  // An empty directory is the start of a relative path, hence ".". One that cannot be opened gives
  // the same empty result as no match.
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0 && (found.empty() || found > entry->d_name)) {
      found = entry->d_name;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

std::string ResolveDosPath(std::string_view dos_path) {
  std::vector<std::string> components;
  std::string current;
  for (char c : dos_path) {
    if (IsSeparator(c)) {
      if (!current.empty()) components.push_back(std::move(current));
      // A moved-from string has no defined content, so it is cleared before reuse.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) components.push_back(std::move(current));

  const bool absolute = !dos_path.empty() && IsSeparator(dos_path.front());
  const bool trailing = !dos_path.empty() && IsSeparator(dos_path.back());
  std::string result = absolute ? "/" : "";
  bool resolving = true;  // once a component is missing, the rest is taken as given
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    std::string candidate = result + component;
    // "." and ".." are kept as they stand, without a lookup.
    if (resolving && component != "." && component != ".." && !Exists(candidate)) {
      std::string match = FindWithoutCase(result, component);
      if (match.empty()) {
        resolving = false;
      } else {
        candidate = result + match;
      }
    }
    result = std::move(candidate);
    // The separator is added before the next round, so result is the directory to search. With
    // only /Board present, "\BOARD\\New.txt" becomes "/Board/New.txt".
    if (i + 1 < components.size() || trailing) result += '/';
  }
  return result;
}

bool ParentDirectoryExists(const std::string& linux_path) {
  std::size_t slash = linux_path.find_last_of('/');
  // A bare name lies in the current directory, which is taken to exist.
  if (slash == std::string::npos) return true;
  std::string parent = slash == 0 ? "/" : linux_path.substr(0, slash);
  struct stat info;
  return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FullPath(std::string_view dos_path) {
  const std::string path = ResolveDosPath(dos_path);
  if (!path.empty() && path[0] == '/') return path;
  char directory[PATH_MAX];
  // Without a current directory the relative path is returned as it is.
  if (getcwd(directory, sizeof directory) == nullptr) return path;
  std::string full = directory;
  if (full.back() != '/') full += '/';
  return full + (path == "." ? "" : path);
}

}  // namespace rt
