#pragma once
// Taking a node for a door that was started without one (/N:auto): the
// lowest node that no running door has. A door that takes a node this way
// holds a lock on <run directory>/node<N>.lock for as long as it runs, so
// two doors that start at the same moment never take the same node; the
// lock goes with the process, however it ends.

#include <string>

namespace pc {

struct NodeClaim {
  int node = 0;       // 1 to `most`; 0 when none could be taken
  std::string error;  // why not (path and the OS's reason; "every node ..." when all are busy)
  int lock = -1;      // the descriptor holding the node's lock; a door keeps it open
};

// Takes the lowest node from 1 to `most` in the run directory `directory`
// that no running door listens for and no other door holds the lock of.
NodeClaim ClaimFreeNode(const std::string& directory, int most);

// The same in the run directory (RunDirectoryPath), made when missing.
NodeClaim ClaimFreeNode(int most);

}  // namespace pc
