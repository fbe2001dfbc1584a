#pragma once
// The telnet filter of a line that a board hands over as a raw telnet socket:
// incoming commands are taken out of the data, outgoing 0xFF bytes doubled.

#include <cstdint>
#include <optional>

namespace line {

inline constexpr uint8_t kTelnetIac = 0xFF;
inline constexpr uint8_t kTelnetDont = 0xFE;
inline constexpr uint8_t kTelnetDo = 0xFD;
inline constexpr uint8_t kTelnetWont = 0xFC;
inline constexpr uint8_t kTelnetWill = 0xFB;
inline constexpr uint8_t kTelnetSb = 0xFA;
inline constexpr uint8_t kTelnetSe = 0xF0;

// Takes the incoming stream byte by byte and gives the data bytes in it:
// IAC IAC is one 0xFF, IAC WILL/WONT/DO/DONT <option> and IAC SB ... IAC SE
// vanish, as does every other two-byte command; CR NUL is a bare CR.
class TelnetInput {
 public:
  std::optional<uint8_t> Feed(uint8_t byte);

 private:
  enum class Mode : uint8_t { kData, kAfterCr, kCommand, kOption, kSub, kSubCommand };
  Mode mode_ = Mode::kData;
};

}  // namespace line
