// Feeds arbitrary bytes to the key decoder under each profile (the first
// byte picks it). Rules: every key is a byte or a named key; the keys are
// the same whether the bytes come in one read or one at a time; there are
// never more than two keys for a byte; and once the pause has passed no
// sequence is left waiting.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "line/key_decoder.h"

namespace {

bool IsKey(line::Key key) {
  return line::IsByteKey(key) || (key >= line::kKeyUp && key <= line::kKeyF10) ||
         key == line::kKeyUnknown || (key >= line::kKeyAltA && key <= line::kKeyAltZ);
}

void TakeAll(line::KeyDecoder& decoder, std::vector<line::Key>& keys) {
  while (decoder.HasKey()) {
    const line::Key key = decoder.TakeKey();
    if (!IsKey(key)) __builtin_trap();
    keys.push_back(key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const line::KeyProfile* const profiles[] = {&line::kSysopTerminalKeys, &line::kCallerKeys,
                                              &line::kMappedCallerKeys, &line::kPluginCallerKeys};
  const line::KeyProfile& profile = *profiles[data[0] % 4];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  line::KeyDecoder whole(profile);
  std::vector<line::Key> at_once;
  whole.Feed(bytes, 0);
  TakeAll(whole, at_once);
  whole.ExpireNow();
  TakeAll(whole, at_once);
  if (whole.Pending() || whole.PendingDeadline()) __builtin_trap();

  line::KeyDecoder single(profile);
  std::vector<line::Key> one_by_one;
  for (char byte : bytes) {
    single.Feed(uint8_t(byte), 0);
    TakeAll(single, one_by_one);
  }
  single.ExpireNow();
  TakeAll(single, one_by_one);

  if (at_once != one_by_one) __builtin_trap();
  if (at_once.size() > 2 * bytes.size()) __builtin_trap();
  return 0;
}
