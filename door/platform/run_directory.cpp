/*
 * Settles which directory holds the doors' sockets and lock files, checks it before use, and finds
 * out which nodes have a door. A node counts as running by the outcome of a connect to its socket,
 * not by the file being there, because a socket file outlives a process that ends without removing
 * it. The node listings rest on that probe. The terminal lock is separate: an flock whose
 * descriptor stays open after success.
 */
#include "door/platform/run_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

// An unset variable and one set to nothing read alike, so both fall through to the next choice.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

constexpr char kSocketPrefix[] = "node";

// The node a directory entry's name is the socket of, or 0.
int NodeOfName(const char* name) {
  if (std::strncmp(name, kSocketPrefix, sizeof kSocketPrefix - 1) != 0) return 0;
  const char* digits = name + sizeof kSocketPrefix - 1;
  // A leading zero is refused, so each node has one name: "node7" counts, "node07" does not.
  if (*digits < '1' || *digits > '9') return 0;
  int node = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    // The bound is tested before a digit is added, so the largest value is 100000 * 10 + 9 =
    // 1000009 and an int cannot overflow. The dot in "node1.lock" ends up here too.
    if (*p < '0' || *p > '9' || node > 100000) return 0;
    node = node * 10 + (*p - '0');
  }
  return node;
}

}  // namespace

std::string ChooseRunDirectory(const std::string& run, const std::string& xdg_runtime,
                               unsigned uid) {
  if (!run.empty()) return run;
  if (!xdg_runtime.empty()) return xdg_runtime + "/rumour";
  if (uid == 0) return "/run/rumour";
  return "/tmp/rumour-" + std::to_string(uid);
}

std::string RunDirectoryPath() {
  // XDG_RUNTIME_DIR counts only as the user's own: `runuser -u bbs` keeps
  // the caller's, root's, which is neither bbs's nor where its doors are.
  std::string xdg_runtime = Setting("XDG_RUNTIME_DIR");
  struct stat st {};
  if (!xdg_runtime.empty() &&
      (stat(xdg_runtime.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())) {
    xdg_runtime.clear();
  }
  return ChooseRunDirectory(Setting(kRunVariable), xdg_runtime, geteuid());
}

RunDirectory CheckRunDirectory(const std::string& path, bool create, bool root_takes_any_owner) {
  RunDirectory result{path, {}};
  auto refuse = [&result](const std::string& why) {
    result.error = "run directory " + result.path + ": " + why;
    return result;
  };
  if (path.empty()) return refuse("no path");
  // A directory that already exists passes on to the same checks as a new one. Missing parents are
  // not made, so they give an error here.
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return refuse(std::strerror(errno));
  }
  // A link as the last component is refused, and fstat then judges the very directory that was
  // opened, whatever the path names by that time.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return refuse("not a directory");
    return refuse(std::strerror(errno));
  }
  struct stat st {};
  const bool stated = fstat(fd, &st) == 0;
  // Saved before close, which may change errno.
  const int stat_error = errno;
  close(fd);
  if (!stated) return refuse(std::strerror(stat_error));
  // The exception for root covers ownership only; the mode check below still applies.
  if (st.st_uid != geteuid() && !(root_takes_any_owner && geteuid() == 0)) {
    return refuse("owned by user " + std::to_string(st.st_uid) + ", not by " +
                  std::to_string(geteuid()));
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return refuse("writable by group or others");
  return result;
}

RunDirectory OpenRunDirectory(bool create, bool root_takes_any_owner) {
  return CheckRunDirectory(RunDirectoryPath(), create, root_takes_any_owner);
}

std::string NodeSocketPath(const std::string& directory, int node) {
  return directory + "/" + kSocketPrefix + std::to_string(node);
}

NodeSocketState ProbeNodeSocket(const std::string& directory, int node) {
  const std::string path = NodeSocketPath(directory, node);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return NodeSocketState::kAbsent;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit as well: with Linux's 108 bytes a path may have 107 characters.
  if (path.size() >= sizeof address.sun_path) return NodeSocketState::kAbsent;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so a full backlog gives EAGAIN at once instead of making the probe wait.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return NodeSocketState::kAbsent;
  int connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  close(fd);
  if (connected == 0) return NodeSocketState::kRunning;
  // A full backlog (EAGAIN) still means a door listens.
  if (error == ECONNREFUSED) return NodeSocketState::kStale;
  if (error == ENOENT) return NodeSocketState::kAbsent;
  // Other failures, such as a refused permission, also count as running, so ClaimFreeNode passes
  // over a node it cannot judge.
  return NodeSocketState::kRunning;
}

std::vector<int> RunningNodes(const std::string& directory) {
  std::vector<int> nodes;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return nodes;
  while (const dirent* entry = readdir(dir)) {
    const int node = NodeOfName(entry->d_name);
    if (node == 0 || NodeSocketPath(directory, node) != directory + "/" + entry->d_name) continue;
    if (ProbeNodeSocket(directory, node) == NodeSocketState::kRunning) nodes.push_back(node);
  }
  closedir(dir);
  // readdir promises no order, and LowestFreeNode's binary search needs one.
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

std::vector<int> RunningNodes() {
  RunDirectory directory = OpenRunDirectory(false);
  if (!directory.usable()) return {};
  return RunningNodes(directory.path);
}

// With 1, 2 and 4 running this gives 3, and 0 when all are taken. It reserves nothing, unlike
// ClaimFreeNode, which locks the node.
int LowestFreeNode(const std::string& directory, int most) {
  const std::vector<int> running = RunningNodes(directory);
  for (int node = 1; node <= most; ++node) {
    if (!std::binary_search(running.begin(), running.end(), node)) return node;
  }
  return 0;
}

TerminalLock LockTerminal(const std::string& directory, unsigned major_number,
                          unsigned minor_number) {
  const std::string path = directory + "/tty-" + std::to_string(major_number) + "-" +
                           std::to_string(minor_number) + ".lock";
  // Kept open (close-on-exec) to the end: the lock goes with the process.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return TerminalLock::kUnavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return TerminalLock::kTaken;
  // Read before close can change errno. Only EWOULDBLOCK means that the lock is held elsewhere,
  // and a second call in the same process gets it too, as each open has its own lock.
  const bool held = errno == EWOULDBLOCK;
  close(fd);
  return held ? TerminalLock::kHeldByAnother : TerminalLock::kUnavailable;
}

}  // namespace pc
