#pragma once
// The telnet side of a line that a board hands over as a raw telnet socket:
// incoming commands are taken out of the data, outgoing 0xFF bytes doubled,
// and, where the door is the first to speak, the option negotiation that puts
// a client in character mode (RFC 854, 855, 856, 857, 858). Pure: no OS
// calls; the line sends the answers this gives.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace line {

inline constexpr uint8_t kTelnetIac = 0xFF;
inline constexpr uint8_t kTelnetDont = 0xFE;
inline constexpr uint8_t kTelnetDo = 0xFD;
inline constexpr uint8_t kTelnetWont = 0xFC;
inline constexpr uint8_t kTelnetWill = 0xFB;
inline constexpr uint8_t kTelnetSb = 0xFA;
inline constexpr uint8_t kTelnetSe = 0xF0;

inline constexpr uint8_t kTelnetBinary = 0;
inline constexpr uint8_t kTelnetEcho = 1;
inline constexpr uint8_t kTelnetSuppressGoAhead = 3;

// A subnegotiation longer than this ends by itself: a client (or an attacker)
// that never sends IAC SE does not swallow every later key.
inline constexpr std::size_t kMaxSubnegotiation = 256;

// Takes the incoming stream byte by byte and gives the data bytes in it:
// IAC IAC is one 0xFF, IAC WILL/WONT/DO/DONT <option> and IAC SB ... IAC SE
// vanish, as does every other two-byte command; CR NUL is a bare CR, and
// any other NUL is nothing (the terminal's no-operation), never a key.
//
// Filter only, it answers nothing (the board has negotiated already). After
// StartNegotiation() it keeps, for each option and each side, the state of
// RFC 1143's rules: only a request that would change an option's state is
// answered, so no exchange can loop. The door will echo, suppress go-ahead and send binary, asks
// the client to send binary, lets the client suppress go-ahead too, and refuses everything else.
class TelnetInput {
 public:
  std::optional<uint8_t> Feed(uint8_t byte);

  // Queues the door's opening offer: WILL ECHO, WILL SUPPRESS-GO-AHEAD,
  // WILL BINARY, DO BINARY; from then on every request is answered.
  void StartNegotiation();
  // The bytes to send to the client (already telnet commands: not to be
  // doubled), taken out.
  std::string TakeAnswers();

  // Whether an option is in force for the door's side (WILL agreed) and for
  // the client's (DO agreed).
  bool DoorDoes(uint8_t option) const { return ours_[option] == State::kYes; }
  bool ClientDoes(uint8_t option) const { return theirs_[option] == State::kYes; }

 private:
  enum class Mode : uint8_t { kData, kAfterCr, kCommand, kOption, kSub, kSubCommand };
  // RFC 1143's states; the door never asks to turn an option off, so
  // WANTNO never arises and the queue bit is not needed.
  enum class State : uint8_t { kNo, kYes, kWantYes };

  void Negotiate(uint8_t verb, uint8_t option);
  void Answer(uint8_t verb, uint8_t option);

  Mode mode_ = Mode::kData;
  uint8_t verb_ = 0;            // the WILL/WONT/DO/DONT awaiting its option
  std::size_t sub_length_ = 0;  // bytes of the subnegotiation so far
  bool negotiating_ = false;
  std::array<State, 256> ours_{};
  std::array<State, 256> theirs_{};
  std::string answers_;
};

}  // namespace line
