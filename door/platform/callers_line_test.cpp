#include "door/platform/callers_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace pc {
namespace {

// A descriptor as a board hands it over: it survives an exec.
int HandedOver(int fd) {
  fcntl(fd, F_SETFD, 0);
  return fd;
}

TEST(KindOfDescriptor, TellsWhatABoardHandedOverFromWhatTheDoorOpenedItself) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  const int both_ways = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(both_ways, 0);
  int closed = dup(both_ways);
  ASSERT_GE(closed, 0);
  close(closed);
  const struct Case {
    std::string label;
    int fd;
    DescriptorKind kind;
  } cases[] = {
      {"no handle", -1, DescriptorKind::kNotOpen},
      {"closed", closed, DescriptorKind::kNotOpen},
      // Close-on-exec: the door's own (its log's socket, a lock), never a
      // line a board handed over.
      {"the door's own socket", sockets[1], DescriptorKind::kNotOpen},
      {"a socket", HandedOver(sockets[0]), DescriptorKind::kSocket},
      {"a pipe's reading end", HandedOver(pipe_ends[0]), DescriptorKind::kOneWay},
      {"a pipe's writing end", HandedOver(pipe_ends[1]), DescriptorKind::kOneWay},
      {"a device open both ways", HandedOver(both_ways), DescriptorKind::kBothWays},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOfDescriptor(c.fd), c.kind) << c.label;
  for (int fd : {pipe_ends[0], pipe_ends[1], sockets[0], sockets[1], both_ways}) close(fd);
}

}  // namespace
}  // namespace pc
