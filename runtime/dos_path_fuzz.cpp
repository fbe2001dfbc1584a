// Resolves arbitrary DOS paths below a small fixed tree. Beyond not crashing:
// the result stays below the base unless the path climbs with "..", has no
// backslash and no doubled separator, keeps one component for each of the
// path's and a trailing separator where the path had one, and each
// component names the existing entry that matches it without regard to case
// (the exact name first, else the smallest match), as far as entries exist;
// from the first component that matches nothing the rest is kept as given.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos_path.h"
#include "runtime/fuzz_support.h"

namespace {

using rt::fuzz::Check;

// The tree below the base: each directory (relative, "" for the base) and
// the names in it; a name with a trailing "/" is a directory.
const std::map<std::string, std::vector<std::string>> kTree = {
    {"", {"Board/", "a.txt", "A.TXT", "ReadMe.Txt"}},
    {"Board", {"VIVAZU.DAT", "Text/", "exitinfo.bbs"}},
    {"Board/Text", {"MURMEL.ANS", "murmel.ans.bak"}},
};

const std::string& Base() {
  static const std::string base = [] {
    const std::string pattern = rt::fuzz::MakeDirectory("dos-path-fuzz");
    for (const auto& [directory, names] : kTree) {
      for (const std::string& name : names) {
        const std::string path = pattern + "/" + (directory.empty() ? "" : directory + "/") + name;
        if (name.back() == '/') {
          std::filesystem::create_directories(path);
        } else {
          rt::fuzz::WriteWhole(path, "");
        }
      }
    }
    return pattern;
  }();
  return base;
}

std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.find('\0') != std::string_view::npos) return 0;  // no name holds one
  const std::string& base = Base();
  const std::string result = rt::ResolveDosPath(base + "\\" + std::string(input));

  Check(result.find('\\') == std::string::npos);
  Check(result.find("//") == std::string::npos);
  Check(result.rfind(base + "/", 0) == 0);
  const bool trailing = input.empty() || input.back() == '/' || input.back() == '\\';
  Check((result.back() == '/') == trailing);

  const std::vector<std::string> given = Components(input);
  const std::vector<std::string> got = Components(std::string_view(result).substr(base.size()));
  Check(got.size() == given.size());

  // Component by component, as far as the tree goes and no "." or ".."
  // makes the walk depend on more than the tree.
  std::string directory;
  bool in_tree = true;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& part = given[i];
    if (part == "." || part == "..") {
      in_tree = false;
      if (part == "..") break;  // climbing: the result may leave the base
      Check(got[i] == part);
      continue;
    }
    if (!in_tree) {
      // Past the tree a component is kept as given, or, after a "." that
      // keeps the walk inside the tree, matches without regard to case.
      Check(strcasecmp(got[i].c_str(), part.c_str()) == 0);
      continue;
    }
    auto entries = kTree.find(directory);
    std::string exact, smallest;
    bool is_directory = false;
    if (entries != kTree.end()) {
      for (std::string name : entries->second) {
        const bool names_directory = name.back() == '/';
        if (names_directory) name.pop_back();
        if (name == part) {
          exact = name;
          is_directory = names_directory;
        } else if (strcasecmp(name.c_str(), part.c_str()) == 0 &&
                   (smallest.empty() || name < smallest) && exact.empty()) {
          smallest = name;
          is_directory = names_directory;
        }
      }
    }
    const std::string expected = !exact.empty() ? exact : !smallest.empty() ? smallest : part;
    Check(got[i] == expected);
    if (exact.empty() && smallest.empty()) in_tree = false;
    if (!is_directory) in_tree = false;
    directory = directory.empty() ? expected : directory + "/" + expected;
  }
  return 0;
}
