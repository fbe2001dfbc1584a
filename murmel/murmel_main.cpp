#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "door/ansi_screen.h"
#include "door/command_line.h"
#include "door/door.h"
#include "door/exit.h"
#include "door/keys.h"
#include "door/platform/callers_line.h"
#include "door/platform/console_client.h"
#include "door/platform/machine.h"
#include "door/platform/node_claim.h"
#include "door/platform/terminal.h"
#include "door/startup.h"
#include "door/watch.h"
#include "murmel/flow.h"
#include "murmel/long_options.h"
#include "runtime/error_log.h"
#include "runtime/program.h"
#include "runtime/program_end.h"

namespace {

// The node's line for a sysop's `murmel --nodes`.
pc::NodeInfo NodeLine() {
  const door::DoorState& state = door::State();
  pc::NodeInfo info;
  info.name = state.ExitInfo.UserName();
  info.location = state.ExitInfo.UserLocation();
  info.minutes_left = state.ExitInfo.MinutesLeft();
  info.idle_minutes = door::MinutesSinceLastKey();
  info.line = state.Local ? "local" : pc::PortLineName(state.Port);
  return info;
}

}  // namespace

int main(int argc, char** argv) {
  rt::RememberStartName(argv[0]);
  const std::vector<std::string> words(argv + 1, argv + argc);
  // The sysop's console runs instead of the door.
  const door::ConsoleCommand console = door::ParseConsoleCommand(words);
  if (console.kind == door::ConsoleCommand::Kind::kNone) {
    if (const std::optional<int> code = murmel::RunLongOption(words)) return *code;
  }
  rt::OpenErrorLog("murmel");
  switch (console.kind) {
    case door::ConsoleCommand::Kind::kNone:
      break;
    case door::ConsoleCommand::Kind::kNodes:
      return pc::ListNodes();
    case door::ConsoleCommand::Kind::kAttach:
      // A SIGTERM or SIGHUP detaches, a resize redraws, a crash puts the
      // sysop's terminal back; Ctrl-C, Ctrl-\ and Ctrl-Z are the door's keys.
      rt::InstallEnd({.exit_steps = {},
                      .note_end_signals = true,
                      .guard_crashes = true,
                      .ignore_broken_pipe = true,
                      .ignore_terminal_keys = true});
      return pc::AttachConsole(console.node, console.force);
    case door::ConsoleCommand::Kind::kBad:
      std::fprintf(stderr, "murmel: %s\n", console.error.c_str());
      return 2;
  }
  // How the door ends, before anything can end it: the caller's lines
  // flushed, the exit report, the sysop's terminal put back, an attached
  // console told; the signals noted for the door to act on, a crash
  // reported. Then the PC; the sysop's terminal once start-up knows the
  // caller's line, so that no screen set-up reaches a terminal that is the
  // caller's.
  rt::InstallEnd(
      {.exit_steps = {pc::FlushLinesAtExit, door::ExitReport, pc::EndTerminal, pc::EndConsole},
       .note_end_signals = true,
       .guard_crashes = true,
       .crash_report = door::CrashReport,
       .ignore_broken_pipe = true});
  pc::InstallLinuxMachine();
  door::SetTerminalStart(pc::StartTerminal);
  door::SetLineHandOver(pc::HandOverLine);
  door::SetDescriptorCheck(pc::KindOfDescriptor);
  door::SetFreeNodeFinder([](int most, std::string* error) {
    const pc::NodeClaim claim = pc::ClaimFreeNode(most);
    *error = claim.error;
    return claim.node;
  });
  door::AnsiInit();
  door::SetParameters(words);
  door::DoorStartup();
  if (!door::State().Local && pc::PortMapsUtf8(door::State().Port)) door::CallerLineMapsUtf8();
  pc::ListenForConsole(door::State().Node, NodeLine);
  murmel::RunMurmel();
}
