// A plug-in for pexhost's own tests: sends its arguments to the caller, one
// a line, and gives a result the host must drop.
#include "pex/host/host.h"

extern "C" PEX_EXPORT int PexMain(int argc, char** argv) {
  pex::HostPrint("%d\n", argc);
  for (int i = 0; i < argc; ++i) pex::HostPrint("[%s]\n", argv[i]);
  return 7;
}
