// SHOWSCR.PEX: has the host show the screen file named by argument 1.

#include "pex/host/host.h"

extern "C" PEX_EXPORT int PexMain(int argc, char** argv) {
  // Without a name there is nothing to show, and the host gets no call.
  if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0') return 0;
  pex::HostShowFile(argv[1], "");
  return 0;
}
