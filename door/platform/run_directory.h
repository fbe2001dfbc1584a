#pragma once
// The run directory: where each running door keeps the Unix socket that a
// sysop's console attaches to, one socket per node. Its place comes from the
// environment (RunDirectoryPath); it must be the door's user's own, as tmux
// asks of its socket directory, so no one else can plant or reach a socket
// there.
//
// Other parts use it to find the nodes that doors run on (RunningNodes),
// for example to take the lowest free node.

#include <string>
#include <vector>

namespace pc {

// The environment setting that names the run directory.
inline constexpr char kRunVariable[] = "RUMOUR_RUN";

// RUMOUR_RUN when set; else $XDG_RUNTIME_DIR/rumour when that is set and is
// a directory of the effective user's own; else /run/rumour for root; else
// /tmp/rumour-<uid>. Empty settings count as unset.
std::string RunDirectoryPath();

// The choice RunDirectoryPath makes from the two settings (empty when unset)
// and the user id.
std::string ChooseRunDirectory(const std::string& run, const std::string& xdg_runtime,
                               unsigned uid);

// The run directory, checked: `error` is empty when it can be used, else
// says why not (path and the OS's reason).
struct RunDirectory {
  std::string path;
  std::string error;
  bool usable() const { return error.empty(); }
};

// Checks the run directory at `path`; with `create`, makes it first (mode
// 0700) when it is not there. It must be a directory (not a link), owned by
// the effective user, and writable by nobody else. `root_takes_any_owner`
// (a sysop's console) lets root use another user's directory: root may
// reach every door.
RunDirectory CheckRunDirectory(const std::string& path, bool create,
                               bool root_takes_any_owner = false);
// The same for RunDirectoryPath().
RunDirectory OpenRunDirectory(bool create, bool root_takes_any_owner = false);

// The socket of `node` in `directory`: <directory>/node<N>.
std::string NodeSocketPath(const std::string& directory, int node);

enum class NodeSocketState {
  kAbsent,   // no socket for the node
  kRunning,  // a door listens on it
  kStale,    // left by a door that is gone: nobody listens
};
NodeSocketState ProbeNodeSocket(const std::string& directory, int node);

// The nodes, in ascending order, that a running door listens for (stale
// sockets are not counted). Nothing when the directory is not there.
std::vector<int> RunningNodes(const std::string& directory);
// The same in RunDirectoryPath() (nothing when it is not usable).
std::vector<int> RunningNodes();

// The lowest node from 1 to `most` that no running door has; 0 when all have.
int LowestFreeNode(const std::string& directory, int most);

// One terminal, one door: a door takes its terminal as the sysop's screen
// only under an advisory lock (flock) on the file tty-<major>-<minor>.lock
// for the terminal's device in the run directory, held until the process
// ends. kUnavailable when the run directory cannot be used or the file not
// made (the door then takes the terminal, as it would without a console).
enum class TerminalLock { kTaken, kHeldByAnother, kUnavailable };
TerminalLock LockTerminal(const std::string& directory, unsigned major_number,
                          unsigned minor_number);

}  // namespace pc
