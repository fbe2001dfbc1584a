// Runs a command with one end of a fresh socketpair as its descriptor N and
// drains the other end until the command has closed it, as a caller's
// terminal on the far side of a connection would.
//
//   socketpair_run N command [args...]
//
// Exits with the command's status; prints the number of bytes received to
// standard error when SOCKETPAIR_RUN_COUNT is set.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: socketpair_run N command [args...]\n");
    return 2;
  }
  const int target = std::atoi(argv[1]);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    std::perror("socketpair");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    close(pair[0]);
    if (pair[1] != target) {
      dup2(pair[1], target);
      close(pair[1]);
    }
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  close(pair[1]);
  static char buffer[1 << 16];
  long long received = 0;
  for (;;) {
    const ssize_t n = read(pair[0], buffer, sizeof buffer);
    if (n > 0) {
      received += n;
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pair[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (std::getenv("SOCKETPAIR_RUN_COUNT") != nullptr) {
    std::fprintf(stderr, "%lld\n", received);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
