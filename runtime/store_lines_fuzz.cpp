// Splits arbitrary bytes into the store's lines and removes some of them:
// the splitter numbers the lines as the pickers read them, and a rewrite
// leaves exactly the other lines, with everything from the ending Ctrl-Z on
// as it was. The first byte chooses the lines to remove (bit k: every line
// whose number modulo 8 is k).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fuzz_support.h"
#include "runtime/store.h"
#include "runtime/store_lines.h"
#include "runtime/text_file.h"
#include "runtime/text_file_plain.h"

using rt::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0 || size > 16384) return 0;
  static const std::string directory = rt::fuzz::MakeDirectory("store-lines-fuzz");
  const std::string store = directory + "/VIVAZU.DAT";
  const uint8_t choice = data[0];
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> lines = rt::testing::PlainLines(content);

  // Each line's text, as the splitter gives its bytes, cut as a reader cuts it.
  rt::StoreLineSplitter splitter;
  std::vector<std::string> split;
  bool after_cr = false;
  for (char c : content) {
    const uint64_t line = splitter.Take(uint8_t(c));
    if (line == 0) break;
    Check(line == split.size() || line == split.size() + 1);
    if (line > split.size()) {
      split.emplace_back();
      after_cr = false;
    }
    const bool line_end = c == '\r' || (c == '\n' && after_cr);
    after_cr = c == '\r';
    if (!line_end && split.back().size() < rt::kMaxLineLength) split.back() += c;
  }
  Check(splitter.lines() == lines.size());
  Check(split == lines);

  std::vector<uint64_t> removed;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (choice & (1u << ((i + 1) % 8))) {
      removed.push_back(i + 1);
    } else {
      kept.push_back(lines[i]);
    }
  }
  rt::fuzz::WriteWhole(store, content);
  const rt::StoreRewrite result = rt::RemoveStoreLines(store, removed);
  Check(!result.failure.failed && result.missing_line == 0);
  Check(result.lines_before == lines.size());
  const std::string after = rt::fuzz::ReadWhole(store);
  Check(rt::testing::PlainLines(after) == kept);
  const std::size_t end = content.find(rt::kCtrlZ);
  if (end != std::string_view::npos) {
    Check(after.size() >= content.size() - end);
    Check(std::string_view(after).substr(after.size() - (content.size() - end)) ==
          content.substr(end));
  }
  Check(rt::fuzz::ReadWhole(store + ".bak") == content);
  return 0;
}
