#pragma once
// A scripted PC for the door's unit tests: a caller's line on interrupt 14h,
// a local keyboard and clock on 21h, and pauses on 15h, all recorded.

#include <deque>
#include <string>
#include <vector>

#include "door/platform/fakes.h"
#include "door/platform/interrupts.h"

namespace door::testing {

class FakeMachine {
 public:
  std::deque<uint8_t> remote;  // bytes from the caller
  std::string sent;            // bytes handed to the driver
  std::deque<uint8_t> local;   // local key bytes
  bool carrier = true;
  std::vector<uint32_t> pauses;  // microseconds asked of 15h 86h
  // The clock 21h 2Ah/2Ch answers with.
  uint16_t year = 1995;
  uint8_t month = 3, day = 7, hour = 9, minute = 5, second = 3, hundredths = 0;
  pc::CallRecorder calls;

  FakeMachine() {
    calls.TakeAll();
    calls.Take(pc::kFossilInterrupt, [this](pc::Registers& r) { Fossil(r); });
    calls.Take(pc::kDosInterrupt, [this](pc::Registers& r) { Dos(r); });
    calls.Take(pc::kSystemInterrupt, [this](pc::Registers& r) {
      if (r.ah() == 0x86) pauses.push_back(uint32_t(r.cx) << 16 | r.dx);
    });
  }

  void Send(std::string_view bytes) { remote.insert(remote.end(), bytes.begin(), bytes.end()); }
  void Type(std::string_view bytes) { local.insert(local.end(), bytes.begin(), bytes.end()); }
  std::size_t FossilCalls() const { return calls.CallsOf(pc::kFossilInterrupt).size(); }

 private:
  void Fossil(pc::Registers& r) {
    switch (r.ah()) {
      case 0x01:
        sent += char(r.al());
        break;
      case 0x02:
        r.ax = remote.empty() ? 0 : remote.front();
        if (!remote.empty()) remote.pop_front();
        break;
      case 0x03:
        r.ax = carrier ? 0x0080 : 0x0000;
        break;
      case 0x04:
        r.ax = 0x1954;
        break;
      case 0x0c:
        r.ax = remote.empty() ? 0xffff : remote.front();
        break;
    }
  }

  void Dos(pc::Registers& r) {
    switch (r.ah()) {
      case 0x08:
        r.set_al(local.empty() ? 0 : local.front());
        if (!local.empty()) local.pop_front();
        break;
      case 0x0b:
        r.set_al(local.empty() ? 0x00 : 0xff);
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
        break;
    }
  }
};

}  // namespace door::testing
