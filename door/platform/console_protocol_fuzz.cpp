// Feeds arbitrary bytes, in chunks the input chooses, to the reader of the
// console's messages and every payload to the parser the door or the console
// would use; checks that a broken stream stays broken and that what parses
// encodes back to the same meaning.
#include <cstddef>
#include <cstdint>

#include "door/platform/console_protocol.h"
#include "runtime/fuzz_support.h"

using rt::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 32768) return 0;
  pc::ConsoleMessageReader reader;
  std::size_t at = 0;
  while (at < size) {
    // The first byte of each chunk gives its length.
    const std::size_t chunk = std::min<std::size_t>(size - at - 1, std::size_t(data[at]) * 37 + 1);
    const bool was_broken = reader.Broken();
    const bool fed = reader.Feed(data + at + 1, chunk);
    Check(!(was_broken && fed));
    at += 1 + chunk;
    while (auto message = reader.Next()) {
      Check(message->payload.size() <= pc::kMostPayload);
      const std::string& payload = message->payload;
      switch (message->type) {
        case pc::ConsoleMessageType::kHello:
          if (auto intent = pc::ParseHello(payload)) Check(pc::EncodeHello(*intent) == payload);
          break;
        case pc::ConsoleMessageType::kKeys:
          if (auto keys = pc::ParseKeys(payload)) Check(*keys == payload);
          break;
        case pc::ConsoleMessageType::kInfo:
          if (auto info = pc::ParseNodeInfo(payload)) {
            Check(pc::ParseNodeInfo(pc::EncodeNodeInfo(*info)) == info);
          }
          break;
        case pc::ConsoleMessageType::kScreen:
          if (auto image = pc::ParseScreen(payload)) Check(pc::EncodeScreen(*image) == payload);
          break;
        default:
          break;
      }
    }
  }
  return 0;
}
