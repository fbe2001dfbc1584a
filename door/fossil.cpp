/*
 * Works the caller's line through interrupt 14h calls that carry a function in AH and the port
 * from the door state in DX. Initialising the driver also records in that state whether it has
 * block writes, and sending text goes by this record. Hanging up builds on the other operations:
 * it drops DTR first and turns to modem commands only while the carrier stays.
 */
#include "door/fossil.h"

#include <algorithm>
#include <cstddef>

#include "door/door.h"
#include "door/platform/interrupts.h"

namespace door {

namespace {

constexpr uint16_t kSignature = 0x1954;
constexpr uint8_t kCarrierBit = 0x80;
constexpr uint8_t kWriteBlock = 0x19;
// CX counts the bytes of one block write.
constexpr std::size_t kMaxBlock = 0xFFFF;

void DirectOutput(std::string_view text) {
  for (char c : text) {
    // Asked again before each byte, so a carrier lost in the middle of the text ends the sending
    // there.
    if (State().Local || !CarrierPresent()) return;
    FossilTransmit(uint8_t(c));
  }
}

// The modem commands through the door's hook, else straight to the driver.
void HangUpOutput(std::string_view text) {
  const auto hook = State().Hooks.hang_up_output;
  if (hook != nullptr) {
    hook(text);
  } else {
    DirectOutput(text);
  }
}

// One driver call: AH = function, AL = `al`, DX = the port.
pc::Registers Fossil(const DoorState& state, uint8_t function, uint8_t al = 0) {
  pc::Registers regs;
  regs.ax = uint16_t(function << 8 | al);
  regs.dx = uint16_t(state.Port);
  pc::Interrupt(pc::kFossilInterrupt, regs);
  return regs;
}

pc::Registers Fossil(uint8_t function, uint8_t al = 0) {
  return Fossil(State(), function, al);
}

// Initialises the driver; true when it answers the signature. A driver that
// knows the block write says so in BL, the highest function it knows.
bool FossilInitialise(DoorState& state) {
  const pc::Registers regs = Fossil(state, 0x04);
  const bool answered = regs.ax == kSignature;
  // BL counts only after the right signature; without it the flag is cleared and text goes byte by
  // byte.
  state.FossilWritesBlocks = answered && regs.bl() >= kWriteBlock;
  return answered;
}

}  // namespace

bool FossilDetect() {
  DoorState& state = State();
  if (state.Local) return false;
  return FossilInitialise(state);
}

void FossilReinit() {
  DoorState& state = State();
  if (!state.Local) FossilInitialise(state);
}

void FossilDeinit() {
  DoorState& state = State();
  if (state.Local) return;
  Fossil(state, 0x05);
  // Text sent after this no longer uses block writes until an initialisation sets the flag again.
  state.FossilWritesBlocks = false;
}

void FossilTransmit(uint8_t byte) {
  const DoorState& state = State();
  if (!state.Local) Fossil(state, 0x01, byte);
}

void FossilTransmitText(std::string_view bytes) {
  const DoorState& state = State();
  if (state.Local) return;
  while (state.FossilWritesBlocks && !bytes.empty()) {
    pc::Registers regs;
    regs.set_ah(kWriteBlock);
    // CX holds 16 bits, so 70000 bytes are asked for as 65535 first and, if all are taken, 4465
    // next.
    regs.cx = uint16_t(std::min(bytes.size(), kMaxBlock));
    regs.dx = uint16_t(state.Port);
    regs.block = reinterpret_cast<const uint8_t*>(bytes.data());
    pc::Interrupt(pc::kFossilInterrupt, regs);
    // The driver may take less than asked; capping its answer by CX keeps the count from running
    // past the block.
    const std::size_t taken = std::min<std::size_t>(regs.ax, regs.cx);
    if (taken == 0) break;  // the rest waits byte by byte
    bytes.remove_prefix(taken);
  }
  for (char c : bytes) Fossil(state, 0x01, uint8_t(c));
}

uint8_t FossilReceive() {
  if (State().Local) return 0;
  return Fossil(0x02).al();
}

uint16_t FossilPeek() {
  // The same answer as for an empty buffer, so a polling loop simply finds no byte.
  if (State().Local) return 0xFFFF;
  return Fossil(0x0C).ax;
}

bool CarrierPresent() {
  const DoorState& state = State();
  if (state.Local) return false;
  return (Fossil(state, 0x03).al() & kCarrierBit) != 0;
}

void FossilSetDtr(bool on) {
  if (!State().Local) Fossil(0x06, on ? 1 : 0);
}

void FossilFlushOutput() {
  if (!State().Local) Fossil(0x08);
}

void FossilFlushOutputWithin(uint16_t hundredths) {
  const DoorState& state = State();
  if (state.Local) return;
  pc::Registers regs;
  regs.set_ah(0x08);
  regs.cx = hundredths;
  regs.dx = uint16_t(state.Port);
  pc::Interrupt(pc::kFossilInterrupt, regs);
}

void Pause(uint16_t hundredths) {
  // Widened before the product, which 16 bits can't hold: 30 gives 300,000 microseconds, passed as
  // CX = 4 and DX = 0x93E0.
  uint32_t microseconds = uint32_t(hundredths) * 10'000;
  pc::Registers regs;
  regs.set_ah(0x86);
  regs.cx = uint16_t(microseconds >> 16);
  regs.dx = uint16_t(microseconds);
  pc::Interrupt(pc::kSystemInterrupt, regs);
  ReleaseTimeSlice();
}

void ReleaseTimeSlice() {
  pc::Registers regs;
  switch (State().Multitasker) {
    case MultitaskerKind::kOs2:
      regs.ax = 0x1680;
      pc::Interrupt(pc::kMultiplexInterrupt, regs);
      break;
    case MultitaskerKind::kTopView:
    case MultitaskerKind::kDesqView:
      regs.ax = 0x1000;
      pc::Interrupt(pc::kSystemInterrupt, regs);
      break;
    case MultitaskerKind::kNone:
    case MultitaskerKind::kWindows:
      break;
  }
}

void FlushLocalKeys() {
  pc::Registers regs;
  // DOS function 0Ch empties the type-ahead, then runs the input function named in AL; 02h is
  // none, so it doesn't wait for a key.
  regs.ax = 0x0C02;
  pc::Interrupt(pc::kDosInterrupt, regs);
}

bool HangUp() {
  FossilFlushOutput();
  FlushLocalKeys();
  FossilSetDtr(false);
  Pause(30);
  FossilSetDtr(true);

  int attempt = 1;
  if (CarrierPresent()) {
    do {
      FossilFlushOutput();
      FlushLocalKeys();
      // A modem takes +++ as its escape only with silence around it, hence the pauses before and
      // after.
      Pause(50);
      HangUpOutput("+++");
      Pause(150);
      HangUpOutput("ATH0\r\n");
      Pause(150);
      // A carrier that stays gives attempts 1 to 7. If it is gone here but back at the loop test,
      // counting goes on from 4.
      if (!CarrierPresent()) attempt = 3;
      ++attempt;
    } while (attempt != 8 && CarrierPresent());
  }
  return !CarrierPresent();
}

}  // namespace door
