#include "line/telnet.h"

namespace line {

std::optional<uint8_t> TelnetInput::Feed(uint8_t byte) {
  switch (mode_) {
    case Mode::kAfterCr:
      mode_ = Mode::kData;
      if (byte == 0) return std::nullopt;
      [[fallthrough]];
    case Mode::kData:
      if (byte == kTelnetIac) {
        mode_ = Mode::kCommand;
        return std::nullopt;
      }
      if (byte == '\r') mode_ = Mode::kAfterCr;
      return byte;
    case Mode::kCommand:
      if (byte == kTelnetIac) {
        mode_ = Mode::kData;
        return byte;
      }
      if (byte == kTelnetSb) {
        mode_ = Mode::kSub;
      } else if (byte >= kTelnetWill) {
        mode_ = Mode::kOption;
      } else {
        mode_ = Mode::kData;
      }
      return std::nullopt;
    case Mode::kOption:
      mode_ = Mode::kData;
      return std::nullopt;
    case Mode::kSub:
      if (byte == kTelnetIac) mode_ = Mode::kSubCommand;
      return std::nullopt;
    case Mode::kSubCommand:
      // IAC SE ends the subnegotiation; IAC IAC is a data byte inside it.
      mode_ = byte == kTelnetSe ? Mode::kData : Mode::kSub;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace line
