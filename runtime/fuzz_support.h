#pragma once
// Helpers for the fuzz targets: a rule that does not hold is a finding, and
// the files a target hands its input through.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace rt::fuzz {

// A rule of the target does not hold: abort, so that libFuzzer keeps the input.
inline void Check(bool ok) {
  if (!ok) std::abort();
}

// A fresh directory /tmp/<name>-XXXXXX; a target makes it once a run.
inline std::string MakeDirectory(std::string_view name) {
  std::string pattern = "/tmp/" + std::string(name) + "-XXXXXX";
  Check(mkdtemp(pattern.data()) != nullptr);
  return pattern;
}

// `bytes` as the whole file, made anew.
inline void WriteWhole(const std::string& path, std::string_view bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr);
  Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  Check(std::fclose(file) == 0);
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace rt::fuzz
