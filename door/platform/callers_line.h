#pragma once
// Which line is the caller's: the door must never take as the sysop's
// screen a terminal that is the caller's line, nor mirror its last words to
// a standard error that is. The machine hands in the settings of the lines
// the ports would open; a port's line that has opened is noted.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "line/line.h"
#include "line/line_setting.h"

namespace pc {

// The settings of the lines that the ports would open (the machine hands
// them in): no port's line may be the sysop's terminal, whose keys the door
// would read and on which it would draw, nor standard error, to which the
// exit screens are mirrored. Without them, no port is either.
using PortSettings = std::function<std::vector<line::LineSetting>()>;
void SetPortSettings(PortSettings settings);

// The controlling terminal's device number, from the process status.
bool ControllingDevice(dev_t* device);
// Whether `fd` is the terminal `device` (or /dev/tty, which names it).
bool DescriptorIsDevice(int fd, dev_t device);
// Whether any port's setting names the terminal `device`.
bool SomePortIsDevice(dev_t device);

// What a descriptor a board names (DOOR32.SYS's handle, standard input and
// output) is in this process: open for reading or writing only, open both
// ways (a terminal), or a socket. One the door opened itself (close-on-exec:
// nothing handed over survives an exec with it) counts as not open.
enum class DescriptorKind : uint8_t { kNotOpen, kOneWay, kBothWays, kSocket };
DescriptorKind KindOfDescriptor(int fd);

// A port's line opened: when it is the same file as standard error,
// StderrIsCallersLine holds from now on.
void NoteCallersLineOpened(const line::Line& opened);
// Whether standard error is the caller's line: the same file as a port's
// line when it was opened, or as what some port's setting names (the port
// may not be open yet when start-up fails).
bool StderrIsCallersLine();

}  // namespace pc
