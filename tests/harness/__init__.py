"""Building blocks for the whole-program tests: a board directory with the
real executables, drop files, a caller on a line, a sysop's terminal in tmux,
a program on a pseudo-terminal and a door clock under libfaketime.

Every test in tests/, pex/tests and door/platform imports from here; see
tests/README.md for how to write one."""

from harness.board import (BUILD, RUN_VARIABLE, SOURCE, BoardTestCase, read_bytes,  # noqa: F401
                           temporary_directory, use_run_directory, write_bytes)
from harness.caller import (Caller, Cp437Terminal, Flood, PtyProgram,  # noqa: F401
                            keep_typing, narrow_socket_pair, socket_line)
from harness.clock import (SettableClock, door_clock, fake_clock,  # noqa: F401
                           faketime_library, needs_faketime, remove_faketime_files)
from harness.drop_files import (EXITINFO, EXITINFO_SIZE, door32_sys, door_sys,  # noqa: F401
                                dorinfo1, exitinfo, minutes)
from harness.door import FIELD, DoorTestCase, SysopScreen, SysopTestCase  # noqa: F401
from harness.log import LOG_VARIABLE, ProgramTestCase  # noqa: F401
from harness.plugin_host import HostRun, PluginHostTestCase  # noqa: F401
from harness.process import (descendants, has_ended, resident_kib, sanitized_build,  # noqa: F401
                             wait_asleep, wakeups)
from harness.store import StoreRewrite  # noqa: F401
from harness.tmux import Tmux, needs_tmux  # noqa: F401
from harness.users import (needs_root, plant_link, read_only, root_only_file,  # noqa: F401
                            second_user)
from harness.wait import eventually  # noqa: F401
