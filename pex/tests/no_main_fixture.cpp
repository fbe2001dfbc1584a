// A shared object that takes the host table but has no PexMain.
#include "pex/host/host.h"

extern "C" PEX_EXPORT int PexNotMain() {
  return pex::AttachedHost() != nullptr;
}
