/*
 * Records interrupt calls by standing in as the service for each number taken. Take installs a
 * Recording, which remembers the service it displaced; a call runs the handler on the registers
 * and adds a before-and-after entry to the owner's list.
 */
#include "door/platform/testing/fakes.h"

namespace pc {

class CallRecorder::Recording final : public Service {
 public:
  Recording(CallRecorder& owner, uint8_t number, Handler handler)
      : owner_(owner),
        number_(number),
        handler_(std::move(handler)),
        previous_(InstallService(number, this)) {}
  ~Recording() override { InstallService(number_, previous_); }

  void Call(Registers& regs) override {
    // Copied first, since the handler changes the registers in place.
    Registers in = regs;
    if (handler_) handler_(regs);
    owner_.calls_.push_back({number_, in, regs});
  }

 private:
  CallRecorder& owner_;
  uint8_t number_;
  Handler handler_;
  Service* previous_;
};

CallRecorder::CallRecorder() = default;

CallRecorder::~CallRecorder() {
  // Put back in the reverse order of taking, so each previous service returns.
  while (!services_.empty()) services_.pop_back();
}

void CallRecorder::Take(uint8_t number, Handler handler) {
  // A number taken twice stacks: the newer Recording answers, and the older one is the service it
  // later puts back.
  services_.push_back(std::make_unique<Recording>(*this, number, std::move(handler)));
}

void CallRecorder::TakeAll() {
  for (uint8_t number :
       {kVideoInterrupt, kFossilInterrupt, kSystemInterrupt, kDosInterrupt, kMultiplexInterrupt}) {
    Take(number);
  }
}

std::vector<CallRecorder::Call> CallRecorder::CallsOf(uint8_t number) const {
  std::vector<Call> of;
  for (const Call& call : calls_) {
    if (call.number == number) of.push_back(call);
  }
  return of;
}

}  // namespace pc
