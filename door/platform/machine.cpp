#include "door/platform/machine.h"

#include <array>

#include "door/platform/linux_services.h"
#include "door/platform/terminal.h"
#include "runtime/program.h"

namespace pc {

namespace {

rt::ExitProcedure previous_exit = nullptr;
void FlushLinesAtExit();

struct Machine {
  LinuxClock clock;
  LinuxSleeper sleeper;
  PollWaiter waiter;
  Idle idle{waiter};
  ChildRunner runner{ChildRunner::Handover{
      [] { return TheTerminal().Descriptor(); },
      [] { TheTerminal().Release(); },
      [] { TheTerminal().TakeBack(); },
  }};
  VideoBios video{Console(), Mode()};
  FossilDriver fossil{idle};
  SystemBios system{sleeper, [this] {
                      fossil.FlushAll();
                      TheTerminal().Refresh(true);
                    }};
  Dos dos{TheTerminal(), clock, runner, idle};
  Multiplex multiplex;
  // The service of each interrupt number, nullptr where the machine has none.
  std::array<Service*, 256> services{};

  Machine() {
    services[kVideoInterrupt] = &video;
    services[kFossilInterrupt] = &fossil;
    services[kSystemInterrupt] = &system;
    services[kDosInterrupt] = &dos;
    services[kMultiplexInterrupt] = &multiplex;
    idle.SetDescriptors([this] {
      std::vector<int> fds = fossil.InputDescriptors();
      fds.push_back(TheTerminal().InputDescriptor());
      return fds;
    });
    idle.SetTick([](bool before_sleep) { TheTerminal().Refresh(before_sleep); });
    fossil.SetOpenObserver([](int, line::Line* opened, const std::string& error) {
      if (opened != nullptr) {
        TheTerminal().CheckLine(*opened);
      } else {
        MirrorToStderr("FOSSIL " + error + "\r\n");
      }
    });
    previous_exit = rt::SetExitProcedure(FlushLinesAtExit);
  }
};

Machine& TheMachine();

// What the door sent last still reaches the caller, however it ends.
void FlushLinesAtExit() {
  TheMachine().fossil.FlushAll();
  rt::SetExitProcedure(previous_exit);
}

Machine& TheMachine() {
  static Machine* machine = new Machine;  // lives to the very end of the program
  return *machine;
}

}  // namespace

const std::array<Service*, 256>& MachineServices() {
  return TheMachine().services;
}

FossilDriver& MachineFossil() {
  return TheMachine().fossil;
}

}  // namespace pc
