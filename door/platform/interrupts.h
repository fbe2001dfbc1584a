#pragma once
// The PC's software interrupts as the door framework calls them: a register
// set in, the same set changed on the way out. Each interrupt number is
// served by an installable service: a program's main installs the machine's
// own (backed by Linux, machine.h), tests install fakes and recorders. A
// number that nothing serves does nothing.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "door/platform/os_services.h"

namespace pc {

// A text that a DOS call passes in memory, where DS:DX or DS:SI point: the
// caller's memory, or for a text a service hands back (47h) the service's,
// never the registers' own. A register set is plain values and costs
// nothing to make: the FOSSIL calls for every byte the door sends build one
// each. A text must outlive the call it is passed to, so a temporary string
// cannot be given.
class DosText {
 public:
  constexpr DosText() = default;
  constexpr DosText(const char* text) : text_(text) {}
  DosText(const std::string& text) : text_(text) {}
  DosText(std::string&&) = delete;

  constexpr std::string_view Text() const { return text_; }
  operator std::string_view() const { return text_; }
  operator std::string() const { return std::string(text_); }
  friend bool operator==(const DosText& a, std::string_view b) { return a.text_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const DosText& text) {
    return out << text.text_;
  }

 private:
  std::string_view text_;
};

struct Registers {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  bool carry = false;
  // What DS:DX or DS:SI point at for the DOS calls that pass a text: the
  // path of 3Bh and 4Bh, the directory that 47h gives.
  DosText buffer;
  // The command tail of the parameter block of 4Bh.
  DosText parameters;
  // What ES:DI points at for the FOSSIL's block write (19h): CX bytes.
  const uint8_t* block = nullptr;

  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  void set_ah(uint8_t v) { ax = High(ax, v); }
  void set_al(uint8_t v) { ax = Low(ax, v); }
  void set_bh(uint8_t v) { bx = High(bx, v); }
  void set_bl(uint8_t v) { bx = Low(bx, v); }
  void set_ch(uint8_t v) { cx = High(cx, v); }
  void set_cl(uint8_t v) { cx = Low(cx, v); }
  void set_dh(uint8_t v) { dx = High(dx, v); }
  void set_dl(uint8_t v) { dx = Low(dx, v); }

 private:
  static uint16_t High(uint16_t word, uint8_t v) { return uint16_t((word & 0x00ff) | (v << 8)); }
  static uint16_t Low(uint16_t word, uint8_t v) { return uint16_t((word & 0xff00) | v); }
};

// Serves one interrupt number. A function it does not know leaves the
// registers as a PC without it would.
class Service {
 public:
  virtual ~Service() = default;
  virtual void Call(Registers& regs) = 0;
};

inline constexpr uint8_t kVideoInterrupt = 0x10;
inline constexpr uint8_t kFossilInterrupt = 0x14;
inline constexpr uint8_t kSystemInterrupt = 0x15;
inline constexpr uint8_t kDosInterrupt = 0x21;
inline constexpr uint8_t kMultiplexInterrupt = 0x2F;

// The service of each number, nullptr for none; InstallService changes it.
inline std::array<Service*, 256> installed_services{};

// Calls interrupt `number` with `regs`. A number that no service takes
// returns with the registers unchanged. Inline: the door calls the FOSSIL
// for every byte it sends to a driver without the block write.
inline void Interrupt(uint8_t number, Registers& regs) {
  if (Service* service = installed_services[number]) service->Call(regs);
}

// Puts `service` in charge of `number` and returns what was installed there
// before (nullptr for none). nullptr leaves the number unserved.
Service* InstallService(uint8_t number, Service* service);

// Installs a service for one scope, then puts the previous one back.
class ScopedService {
 public:
  ScopedService(uint8_t number, Service* service)
      : number_(number), previous_(InstallService(number, service)) {}
  ~ScopedService() { InstallService(number_, previous_); }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  uint8_t number_;
  Service* previous_;
};

// A wait through the BIOS wait service (interrupt 15h, function 86h), so that
// whatever serves 15h does it: the machine's sends the line's output first,
// then sleeps; a test's records it.
class BiosWait final : public Sleeper {
 public:
  void Sleep(uint32_t microseconds) override;
};

}  // namespace pc
