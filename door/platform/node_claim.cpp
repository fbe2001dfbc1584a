/*
 * Tries the nodes upwards from 1 and returns the first whose socket no door answers on and whose
 * lock file it can lock. The socket is probed again once the lock is held.
 */
#include "door/platform/node_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "door/platform/run_directory.h"

namespace pc {

NodeClaim ClaimFreeNode(const std::string& directory, int most) {
  NodeClaim claim;
  for (int node = 1; node <= most; ++node) {
    if (ProbeNodeSocket(directory, node) == NodeSocketState::kRunning) continue;
    const std::string path = NodeSocketPath(directory, node) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // This ends the search instead of trying the next node: in a missing directory the result is
    // node 0 with node1.lock's path and the OS's reason.
    if (fd < 0) {
      claim.error = path + ": " + std::strerror(errno);
      return claim;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;  // another door has just taken it
    }
    // A door given this node on its command line may have started meanwhile.
    if (ProbeNodeSocket(directory, node) == NodeSocketState::kRunning) {
      close(fd);
      continue;
    }
    // The descriptor goes out open, since closing it would drop the lock and free the node.
    claim.node = node;
    claim.lock = fd;
    return claim;
  }
  claim.error = directory + ": every node from 1 to " + std::to_string(most) + " is busy";
  return claim;
}

NodeClaim ClaimFreeNode(int most) {
  const RunDirectory directory = OpenRunDirectory(true);
  if (!directory.usable()) return {0, directory.error, -1};
  return ClaimFreeNode(directory.path, most);
}

}  // namespace pc
