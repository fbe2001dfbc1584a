#pragma once
// A scripted PC for the door's unit tests: the caller's line on 14h, the
// local keyboard, date, clock, directory and program execution on 21h,
// pauses on 15h, all recorded; the video BIOS is the real one over the
// machine's console, so no terminal is opened. The door is started by the
// door's own start-up, as `murmel !` starts it (test mode: no drop file is
// read or written), with the caller on the driver's line.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "door/ansi_screen.h"
#include "door/door.h"
#include "door/platform/interrupts.h"
#include "door/platform/services.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "door/random.h"
#include "door/startup.h"

namespace door::testing {

class TestPc {
 public:
  std::deque<uint8_t> remote;  // bytes from the caller
  std::string sent;            // bytes handed to the driver
  std::deque<uint8_t> local;   // local key bytes
  bool carrier = true;
  bool hang_up_drops_carrier = false;  // DTR off makes the modem hang up
  uint16_t year = 1995;
  uint8_t month = 3, day = 7;
  uint8_t hour = 12, minute = 0, second = 0, hundredths = 0;
  std::vector<uint32_t> pauses;  // hundredths
  // Hundredths the clock moves on after each reading of it (0: it stands
  // still), so that a key sequence's pause passes.
  uint8_t clock_step = 0;
  // Runs at every pause with its length, as the time that passes in it.
  std::function<void(uint32_t)> during_pause;
  int key_flushes = 0;
  // Keys that arrive after the next flush of the type-ahead.
  std::string after_flush;
  std::vector<uint8_t> fossil_functions;
  std::vector<std::string> exec_tails;
  std::vector<std::string> directory_changes;
  bool exec_fails = false;
  // Runs while the "shell" runs, as the sysop's session would.
  std::function<void()> during_exec;
  std::vector<uint8_t> dos_functions;

  TestPc()
      : bios_(pc::Console(), pc::Mode()),
        video_(pc::kVideoInterrupt, &bios_),
        fossil_(pc::kFossilInterrupt, &fossil_service_),
        system_(pc::kSystemInterrupt, &system_service_),
        dos_(pc::kDosInterrupt, &dos_service_),
        multiplex_(pc::kMultiplexInterrupt, &multiplex_service_) {
    fossil_service_.call = [this](pc::Registers& r) { Fossil(r); };
    system_service_.call = [this](pc::Registers& r) {
      if (r.ah() != 0x86) return;
      pauses.push_back(((uint32_t(r.cx) << 16) | r.dx) / 10'000);
      if (during_pause) during_pause(pauses.back());
    };
    dos_service_.call = [this](pc::Registers& r) { Dos(r); };

    ResetState();
    for (std::size_t i = 0; i < pc::kVideoBytes; i += 2) {
      pc::Video().bytes[i] = ' ';
      pc::Video().bytes[i + 1] = 0x07;
    }
    pc::Mode().rows = 25;
    pc::Console().SetWindow(1, 25);
    pc::Console().SetTextColour(7);
    AnsiInit();
    // The door as `murmel !` starts it: local, in test mode, no drop file.
    SetParameters({"!"});
    DoorStartup();
    // A caller on the driver's line rather than the local one, on node 0,
    // and no idle limit unless a test sets one.
    DoorState& state = State();
    state.Local = false;
    state.Node = 0;
    state.IdleMinutes = 0;
    dos_functions.clear();
    pauses.clear();
    SetRandomSeed(0);
  }

  void Send(std::string_view bytes) { remote.insert(remote.end(), bytes.begin(), bytes.end()); }
  void Type(std::string_view bytes) { local.insert(local.end(), bytes.begin(), bytes.end()); }
  void TypeExtended(uint8_t scan_code) {
    local.push_back(0);
    local.push_back(scan_code);
  }
  void SetClock(uint8_t h, uint8_t m) {
    hour = h;
    minute = m;
  }

  // The characters of one screen row, columns first to last.
  static std::string Row(int row, int first = 1, int last = 80) {
    std::string text;
    for (int column = first; column <= last; ++column) text += char(pc::Video().Char(column, row));
    return text;
  }
  static uint8_t Attr(int column, int row) { return pc::Video().Attr(column, row); }

 private:
  struct Scripted final : pc::Service {
    std::function<void(pc::Registers&)> call;
    void Call(pc::Registers& regs) override {
      if (call) call(regs);
    }
  };

  void Fossil(pc::Registers& r) {
    fossil_functions.push_back(r.ah());
    switch (r.ah()) {
      case 0x01:
        sent += char(r.al());
        break;
      case 0x02:
        r.ax = remote.empty() ? 0 : remote.front();
        if (!remote.empty()) remote.pop_front();
        break;
      case 0x03:
        r.ax = carrier ? 0x0088 : 0x0008;
        break;
      case 0x04:
        r.ax = 0x1954;
        break;
      case 0x06:
        if (r.al() == 0 && hang_up_drops_carrier) carrier = false;
        break;
      case 0x0c:
        r.ax = remote.empty() ? 0xffff : remote.front();
        break;
      default:
        break;
    }
  }

  void Dos(pc::Registers& r) {
    dos_functions.push_back(r.ah());
    switch (r.ah()) {
      case 0x08:
        r.set_al(local.empty() ? 0 : local.front());
        if (!local.empty()) local.pop_front();
        break;
      case 0x0b:
        r.set_al(local.empty() ? 0x00 : 0xff);
        break;
      case 0x0c:
        local.clear();
        ++key_flushes;
        Type(after_flush);
        after_flush.clear();
        break;
      case 0x2a:
        r.cx = year;
        r.set_dh(month);
        r.set_dl(day);
        break;
      case 0x2c:
        r.set_ch(hour);
        r.set_cl(minute);
        r.set_dh(second);
        r.set_dl(hundredths);
        Advance(clock_step);
        break;
      case 0x47:
        r.buffer = "/board/node1";
        r.carry = false;
        break;
      case 0x3b:
        directory_changes.push_back(r.buffer);
        r.carry = false;
        break;
      case 0x4a:
        r.carry = false;
        break;
      case 0x4b:
        exec_tails.push_back(r.parameters);
        if (during_exec) during_exec();
        r.carry = exec_fails;
        break;
      default:
        break;
    }
  }

  void Advance(uint8_t step) {
    unsigned total = hundredths + step;
    hundredths = uint8_t(total % 100);
    total = second + total / 100;
    second = uint8_t(total % 60);
    total = minute + total / 60;
    minute = uint8_t(total % 60);
    hour = uint8_t((hour + total / 60) % 24);
  }

  pc::VideoBios bios_;
  Scripted fossil_service_, system_service_, dos_service_, multiplex_service_;
  pc::ScopedService video_, fossil_, system_, dos_, multiplex_;
};

}  // namespace door::testing
