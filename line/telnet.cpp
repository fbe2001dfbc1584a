#include "line/telnet.h"

#include <initializer_list>

namespace line {

namespace {

using OptionTable = std::array<bool, 256>;

constexpr OptionTable MakeOptionTable(std::initializer_list<uint8_t> options) {
  OptionTable table{};
  for (uint8_t option : options) table[option] = true;
  return table;
}

// What the door agrees to do itself, and what it lets the client do.
constexpr OptionTable kDoorWill =
    MakeOptionTable({kTelnetBinary, kTelnetEcho, kTelnetSuppressGoAhead});
constexpr OptionTable kClientMay = MakeOptionTable({kTelnetBinary, kTelnetSuppressGoAhead});
// Only the door echoes: a client that echoed too would show every key twice.
static_assert(kDoorWill[kTelnetEcho] && !kClientMay[kTelnetEcho]);
static_assert(kDoorWill[kTelnetBinary] && kClientMay[kTelnetBinary]);

}  // namespace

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
      if (byte == 0) return std::nullopt;  // the terminal's no-operation (RFC 854)
      if (byte == '\r') mode_ = Mode::kAfterCr;
      return byte;
    case Mode::kCommand:
      if (byte == kTelnetIac) {
        mode_ = Mode::kData;
        return byte;
      }
      if (byte == kTelnetSb) {
        mode_ = Mode::kSub;
        sub_length_ = 0;
      } else if (byte >= kTelnetWill) {
        mode_ = Mode::kOption;
        verb_ = byte;
      } else {
        mode_ = Mode::kData;
      }
      return std::nullopt;
    case Mode::kOption:
      mode_ = Mode::kData;
      if (negotiating_) Negotiate(verb_, byte);
      return std::nullopt;
    case Mode::kSub:
    case Mode::kSubCommand:
      if (++sub_length_ >= kMaxSubnegotiation) {
        mode_ = Mode::kData;
      } else if (mode_ == Mode::kSub) {
        if (byte == kTelnetIac) mode_ = Mode::kSubCommand;
      } else {
        // IAC SE ends the subnegotiation; IAC IAC is a data byte inside it.
        mode_ = byte == kTelnetSe ? Mode::kData : Mode::kSub;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

void TelnetInput::StartNegotiation() {
  negotiating_ = true;
  for (uint8_t option : {kTelnetEcho, kTelnetSuppressGoAhead, kTelnetBinary}) {
    ours_[option] = State::kWantYes;
    Answer(kTelnetWill, option);
  }
  theirs_[kTelnetBinary] = State::kWantYes;
  Answer(kTelnetDo, kTelnetBinary);
}

std::string TelnetInput::TakeAnswers() {
  std::string taken;
  taken.swap(answers_);
  return taken;
}

void TelnetInput::Answer(uint8_t verb, uint8_t option) {
  answers_ += char(kTelnetIac);
  answers_ += char(verb);
  answers_ += char(option);
}

// RFC 1143, for the states the door can be in. WILL/WONT speak of the
// client's side, DO/DONT of the door's.
void TelnetInput::Negotiate(uint8_t verb, uint8_t option) {
  const bool about_client = verb == kTelnetWill || verb == kTelnetWont;
  const bool enable = verb == kTelnetWill || verb == kTelnetDo;
  State& state = about_client ? theirs_[option] : ours_[option];
  const bool allowed = about_client ? kClientMay[option] : kDoorWill[option];
  const uint8_t agree = about_client ? kTelnetDo : kTelnetWill;
  const uint8_t refuse = about_client ? kTelnetDont : kTelnetWont;

  if (enable) {
    if (state == State::kNo) {
      if (allowed) {
        state = State::kYes;
        Answer(agree, option);
      } else {
        Answer(refuse, option);
      }
    } else if (state == State::kWantYes) {
      state = State::kYes;  // the answer to our own request
    }
  } else if (state == State::kYes) {
    state = State::kNo;
    Answer(refuse, option);
  } else if (state == State::kWantYes) {
    state = State::kNo;  // our request refused
  }
}

}  // namespace line
