// MURMEL.PEX: shows the add-rumour screen, lets the caller type one line at
// the position, colour and length of the plug-in's named parameters, and
// appends it to the rumour store in the working directory.

#include <algorithm>

#include "pex/host/host.h"
#include "pex/support/support.h"
#include "runtime/error_log.h"
#include "runtime/store.h"

namespace pex {
namespace {

constexpr int kLineBuffer = 80;
constexpr int kInputMode = 128;

int Parameter(const char* self, const char* name) {
  char value[6];
  value[0] = '\0';
  HostGetParameter(self, name, value, sizeof value);
  return HostTextToInt(value);
}

constexpr char kNotStoredText[] = "Sorry, your rumour could not be stored.";

void AddRumour(int argc, char** argv) {
  if (!PexStartInteractive()) return;
  // The plug-in logs as the host it runs in, for the host's node.
  rt::OpenErrorLog("pexhost");
  rt::SetLogNode(HostNodeNumber());
  PexSetActivity("Spreading some rumour");
  const char* self = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  int x = Parameter(self, "x");
  int y = Parameter(self, "y");
  int colour = Parameter(self, "col");
  // The line buffer holds 79 characters and the NUL.
  int length = std::clamp(Parameter(self, "len"), 0, kLineBuffer - 1);

  PexClearScreen();
  PexShowScreen("MURMEL.ANS");
  PexSetForeground(colour);
  PexGotoXY(x, y);
  char line[kLineBuffer];
  line[0] = '\0';
  HostInputLine(line, length, kInputMode);
  // One locked append shared with every other writer of the store; a
  // Ctrl-Z from the caller is dropped. A store that cannot be written keeps
  // the line in the error log, the caller is told, and the wipe follows as
  // usual.
  if (HostTextLength(line) > 0 && rt::AppendStoreLine("VIVAZU.DAT", line) != 0) {
    PexSetForeground(12);
    HostPrint("\r\n%s\r\n", kNotStoredText);
    HostPause(2000);
  }
  PexExitWipe();
}

}  // namespace
}  // namespace pex

extern "C" PEX_EXPORT int PexMain(int argc, char** argv) {
  pex::AddRumour(argc, argv);
  return 0;
}
