#include "door/platform/machine.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "door/platform/console_server.h"
#include "door/platform/idle.h"
#include "door/platform/interrupts.h"
#include "door/platform/linux_services.h"
#include "door/platform/services.h"
#include "door/platform/sysop_side.h"
#include "door/platform/terminal.h"
#include "door/platform/text_console.h"
#include "door/platform/video_memory.h"
#include "line/line.h"
#include "runtime/error_log.h"
#include "runtime/program.h"
#include "runtime/program_end.h"

namespace pc {

namespace {

struct Machine {
  LinuxClock clock;
  LinuxSleeper sleeper;
  PollWaiter waiter;
  Idle idle{waiter};
  SysopSide sysop{TheTerminal(), TheConsoleServer()};
  ChildRunner runner{ChildRunner::Handover{
      [this] { return sysop.ShellTerminal(); },
      [this] { sysop.Release(); },
      [this] { sysop.TakeBack(); },
  }};
  VideoBios video{Console(), Mode()};
  FossilDriver fossil{idle};
  SystemBios system{sleeper, [this] {
                      fossil.FlushAll();
                      ActOnHangUp();
                      sysop.Refresh(true);
                    }};
  LinuxDirectories directories;
  DosFunctions dos{sysop, clock, runner, idle, directories};
  Multiplex multiplex;

  // A SIGHUP is the caller's when the controlling terminal is the caller's
  // line; else, like the sysop's terminal going away, it means the sysop's
  // terminal has gone, and a local call with it.
  void ActOnHangUp() {
    Terminal& terminal = TheTerminal();
    const bool signalled = rt::TakeHangUpSignal();
    const bool went_away = terminal.TakeWentAway();
    if (!signalled && !went_away) return;
    if (signalled && terminal.ControllingTerminalIsCallersLine()) {
      fossil.DropCarrier();
      return;
    }
    terminal.LetGoAfterHangUp();
    if (fossil.InputDescriptors().empty()) rt::RequestEndOfCall();
  }
};

Machine* machine = nullptr;
bool a_line_opened = false;

void LineOpened(int port, line::Line* opened, const std::string& error) {
  if (opened == nullptr) {
    MirrorToStderr("FOSSIL " + error + "\r\n");
    rt::LogError("refused the caller's line: " + error);
    return;
  }
  // utf8=auto: which code page the call got, for the sysop's log.
  if (std::optional<line::TerminalVerdict> verdict = machine->fossil.TerminalVerdict(port)) {
    rt::LogError("COM" + std::to_string(port + 1) + ": " +
                 std::string(line::DescribeVerdict(*verdict)));
  }
  TheTerminal().CallersLineOpened(*opened);
  a_line_opened = true;
}

}  // namespace

void FlushLinesAtExit() {
  if (machine == nullptr || !a_line_opened) return;
  machine->ActOnHangUp();
  machine->fossil.FlushAll();
}

void EndTerminal() {
  TheTerminal().End();
}

void EndConsole() {
  ConsoleServer& console = TheConsoleServer();
  if (!console.Listening()) return;
  console.End("The door on node " + std::to_string(console.Node()) + " has ended (exit code " +
              std::to_string(rt::CurrentExit().exit_code) + ").\r\n");
}

bool ListenForConsole(int node, std::function<NodeInfo()> info) {
  return TheConsoleServer().Listen(node, std::move(info));
}

std::string PortLineName(int port) {
  if (machine == nullptr) return {};
  std::optional<line::LineSetting> setting = machine->fossil.PortLineSetting(port, nullptr);
  return setting ? line::FormatLineSetting(*setting) : std::string("none");
}

bool PortMapsUtf8(int port) {
  return machine != nullptr && machine->fossil.MapsUtf8(port);
}

void InstallLinuxMachine() {
  if (machine != nullptr) std::abort();  // a second machine would fight the first for the lines
  machine = new Machine;                 // lives to the very end of the program
  Machine& m = *machine;
  // The sources of the one wait. The end signals first: a hang-up is acted
  // on before and after every wait (it may take the sysop's terminal away),
  // and once the end of the call is asked for nothing waits.
  m.idle.AddSource(
      [&m](WaitList& list) {
        m.ActOnHangUp();
        list.Watch(rt::SignalWakeUpDescriptor());
        if (rt::EndOfCallRequested()) list.ReadyNow();
      },
      [&m] {
        rt::DrainSignalWakeUps();
        m.ActOnHangUp();
      });
  m.idle.AddSource([&m](WaitList& list) { m.fossil.PrepareWait(list); });
  // The sysop's screen is drawn on both sides before the door sleeps; the
  // keys and the console wake it, and so does the pause of a key sequence
  // under way ending.
  m.idle.AddSource(
      [&m](WaitList& list) {
        m.sysop.Refresh(true);
        m.sysop.PrepareWait(list);
        if (const std::optional<int64_t> deadline = TheTerminal().PendingKeyDeadline()) {
          list.Deadline(
              int(std::clamp<int64_t>(*deadline - MonotonicMilliseconds(), 0, Idle::kLongestWait)));
        }
      },
      // What a console sent is taken in at once.
      [&m] { m.sysop.TakeConsoleInput(); });
  SetBellHandler([] { machine->sysop.Bell(); });
  m.fossil.SetOpenObserver(LineOpened);
  SetPortSettings([&m] {
    std::vector<line::LineSetting> settings;
    for (int port = 0; port < FossilDriver::kPorts; ++port) {
      if (auto setting = m.fossil.PortLineSetting(port, nullptr)) settings.push_back(*setting);
    }
    return settings;
  });
  line::SetStopCheck(rt::EndOfCallRequested);
  InstallService(kVideoInterrupt, &m.video);
  InstallService(kFossilInterrupt, &m.fossil);
  InstallService(kSystemInterrupt, &m.system);
  InstallService(kDosInterrupt, &m.dos);
  InstallService(kMultiplexInterrupt, &m.multiplex);
}

void HandOverLine(int port, line::InheritedHandle handed_over) {
  if (machine != nullptr) machine->fossil.SetInheritedHandle(port, handed_over);
}

}  // namespace pc
