// The sysop's words for the store, from any bytes: a line number is read
// only from plain digits, and a rumour the store takes is printable code
// page 437 of at most 255 characters that lists as the very text typed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rumour/store_text.h"
#include "runtime/fuzz_support.h"

using rt::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view word(reinterpret_cast<const char*>(data), size);

  if (const std::optional<uint64_t> number = rumour::ParseLineNumber(word)) {
    Check(*number >= 1);
    Check(word.find_first_not_of("0123456789") == std::string_view::npos);
    Check(std::to_string(*number) == word.substr(word.find_first_not_of('0')));
  }

  const rumour::StoreText text = rumour::StoreTextFromUtf8(word);
  if (text.problem != rumour::StoreText::Problem::kNone) {
    Check(text.cp437.empty());
    Check(!rumour::ProblemText(text.problem).empty());
    return 0;
  }
  Check(!text.cp437.empty() && text.cp437.size() <= 255);
  for (char c : text.cp437) Check(uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F);
  const std::string listed = rumour::ListingLine(1, text.cp437);
  Check(listed == "     1\t" + std::string(word) + "\n");
  return 0;
}
