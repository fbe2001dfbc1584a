// Feeds arbitrary caller bytes to a negotiating telnet filter. Rules: no more
// data comes out than went in; input without IAC comes out as it went in
// less its NULs (the terminal's no-operation); every answer is a whole IAC WILL/WONT/DO/DONT
// command, and there are never more answers than commands received; whatever came before, keys come
// through again after a subnegotiation's worth of bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "line/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  line::TelnetInput filter;
  filter.StartNegotiation();
  filter.TakeAnswers();
  std::string out;
  std::size_t commands = 0;
  bool any_iac = false;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == line::kTelnetIac) {
      any_iac = true;
      ++commands;
    }
    if (auto byte = filter.Feed(data[i])) out.push_back(char(*byte));
  }
  if (out.size() > size) __builtin_trap();
  if (!any_iac) {
    std::string collapsed;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == 0) continue;
      collapsed.push_back(char(data[i]));
    }
    if (out != collapsed) __builtin_trap();
  }
  std::string answers = filter.TakeAnswers();
  if (answers.size() % 3 != 0 || answers.size() / 3 > commands) __builtin_trap();
  for (std::size_t i = 0; i < answers.size(); i += 3) {
    if (uint8_t(answers[i]) != line::kTelnetIac || uint8_t(answers[i + 1]) < line::kTelnetWill) {
      __builtin_trap();
    }
  }
  for (std::size_t i = 0; i <= line::kMaxSubnegotiation + 1; ++i) filter.Feed('a');
  if (filter.Feed('k') != uint8_t('k')) __builtin_trap();
  return 0;
}
