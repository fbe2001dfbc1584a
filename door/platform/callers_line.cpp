#include "door/platform/callers_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "runtime/program_end.h"

namespace pc {

namespace {

// The settings of the caller's lines that the ports would open.
PortSettings port_settings;

// Set when a caller's line opened on the same file as standard error.
bool stderr_is_an_opened_line = false;

}  // namespace

// The controlling terminal's device number, from the process status.
bool ControllingDevice(dev_t* device) {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return false;
  // After the name: state ppid pgrp session tty_nr
  const char* p = text.c_str() + close_paren + 1;
  char state;
  long ppid, pgrp, session, tty_nr;
  if (std::sscanf(p, " %c %ld %ld %ld %ld", &state, &ppid, &pgrp, &session, &tty_nr) != 5) {
    return false;
  }
  if (tty_nr == 0) return false;
  unsigned major_number = unsigned((tty_nr >> 8) & 0xfff);
  unsigned minor_number = unsigned((tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00));
  *device = makedev(major_number, minor_number);
  return true;
}

namespace {

// /dev/tty itself names whatever the controlling terminal is.
const dev_t kControllingTerminal = makedev(5, 0);

bool IsDevice(const struct stat& st, dev_t device) {
  return S_ISCHR(st.st_mode) && (st.st_rdev == device || st.st_rdev == kControllingTerminal);
}

}  // namespace

bool DescriptorIsDevice(int fd, dev_t device) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && IsDevice(st, device);
}

namespace {

// The descriptors or the device path that a port's setting names.
struct NamedLine {
  std::vector<int> descriptors;
  std::string path;
};

std::optional<NamedLine> NamedLineOf(const line::LineSetting& setting) {
  switch (setting.kind) {
    case line::LineKind::kStdio:
      return NamedLine{{0, 1}, {}};
    case line::LineKind::kDescriptor: {
      // A descriptor not open both ways never opens as a line (the port is
      // unusable), so it is not the caller's: standard error named so still
      // gets the door's last words.
      int flags = fcntl(setting.descriptor, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) return NamedLine{};
      return NamedLine{{setting.descriptor}, {}};
    }
    case line::LineKind::kDevice:
      return NamedLine{{}, setting.path};
    case line::LineKind::kNone:
    case line::LineKind::kDoor32:
      break;
  }
  return std::nullopt;
}

// Whether `matches` holds for a file some port's setting names: each of its
// descriptors' files, then the device its path names (`by_path` set).
template <typename Match>
bool SomePortLine(Match matches) {
  if (!port_settings) return false;
  for (const line::LineSetting& setting : port_settings()) {
    std::optional<NamedLine> named = NamedLineOf(setting);
    if (!named) continue;
    struct stat st {};
    for (int fd : named->descriptors) {
      if (fd >= 0 && fstat(fd, &st) == 0 && matches(st, false)) return true;
    }
    if (!named->path.empty() && stat(named->path.c_str(), &st) == 0 && matches(st, true)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Whether any port's setting names the terminal `device`: the door must not
// read its keys or draw on it, whichever port the call turns out to use.
bool SomePortIsDevice(dev_t device) {
  return SomePortLine([device](const struct stat& st, bool) { return IsDevice(st, device); });
}

namespace {

// Two devices are the same by their device number, other files by inode.
bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return a >= 0 && b >= 0 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && SameFile(sa, sb);
}

}  // namespace

// Whether standard error is the caller's line: the same file as a port's
// line when it was opened, or as what some port's setting names (the port
// may not be open yet when start-up fails).
bool StderrIsCallersLine() {
  if (stderr_is_an_opened_line) return true;
  struct stat err {};
  if (fstat(2, &err) != 0) return false;
  // A path names the line only as a device.
  return SomePortLine([&err](const struct stat& st, bool by_path) {
    if (by_path && !(S_ISCHR(st.st_mode) && S_ISCHR(err.st_mode))) return false;
    return SameFile(st, err);
  });
}

DescriptorKind KindOfDescriptor(int fd) {
  struct stat st {};
  const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  const int descriptor_flags = fd >= 0 ? fcntl(fd, F_GETFD) : -1;
  if (flags < 0 || descriptor_flags < 0 || (descriptor_flags & FD_CLOEXEC) != 0 ||
      fstat(fd, &st) != 0) {
    return DescriptorKind::kNotOpen;
  }
  if (S_ISSOCK(st.st_mode)) return DescriptorKind::kSocket;
  return (flags & O_ACCMODE) == O_RDWR ? DescriptorKind::kBothWays : DescriptorKind::kOneWay;
}

void SetPortSettings(PortSettings settings) {
  port_settings = std::move(settings);
  // A crash's report line keeps off the caller's line too.
  if (StderrIsCallersLine()) rt::SetCrashReportDescriptor(-1);
}

void NoteCallersLineOpened(const line::Line& opened) {
  if (!SameFile(2, opened.InputDescriptor())) return;
  stderr_is_an_opened_line = true;
  rt::SetCrashReportDescriptor(-1);
}

}  // namespace pc
