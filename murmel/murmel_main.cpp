#include <optional>
#include <string>
#include <vector>

#include "door/ansi_screen.h"
#include "door/exit.h"
#include "door/platform/machine.h"
#include "door/platform/terminal.h"
#include "door/startup.h"
#include "murmel/flow.h"
#include "murmel/long_options.h"
#include "runtime/error_log.h"
#include "runtime/program.h"

int main(int argc, char** argv) {
  rt::RememberStartName(argv[0]);
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (const std::optional<int> code = murmel::RunLongOption(words)) return *code;
  rt::OpenErrorLog("murmel");
  // The PC, then the sysop's terminal before anything else, so every end
  // finds it to restore.
  pc::InstallLinuxMachine();
  pc::StartTerminal();
  door::SetLineHandOver(pc::HandOverLine);
  door::InstallExitReport();
  door::AnsiInit();
  door::SetParameters(words);
  door::DoorStartup();
  murmel::RunMurmel();
}
