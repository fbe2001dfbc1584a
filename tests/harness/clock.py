"""A door clock under libfaketime."""

import os
import shutil
import tempfile
import unittest

FAKETIME_LIBRARIES = (
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/faketime/libfaketime.so.1",
    "/usr/local/lib/faketime/libfaketime.so.1",
)


def faketime_library():
    """The libfaketime preload library, or None when it is not installed."""
    for path in FAKETIME_LIBRARIES:
        if os.path.exists(path):
            return path
    return None


def needs_faketime(test):
    """Skips a test (or a class of tests) without libfaketime."""
    return unittest.skipUnless(faketime_library(), "libfaketime is not installed")(test)


def _preload(**settings):
    return {
        "LD_PRELOAD": faketime_library(),
        "TZ": "UTC",
        # The sanitizer build's run time must otherwise come first.
        "ASAN_OPTIONS": "verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", ""),
        **settings,
    }


def fake_clock(start, speed):
    """Environment that starts a program's clock at `start` ("YYYY-MM-DD
    hh:mm:ss", UTC) running `speed` times as fast as the real one."""
    return _preload(FAKETIME=f"@{start} x{speed}")


# Where a door's clock starts unless its test gives it one of its own: the
# first second of a minute.
DOOR_CLOCK_START = "2026-06-01 12:00:00"


def door_clock():
    """Environment of a door whose test gives it no clock of its own: its
    wall clock starts at DOOR_CLOCK_START and runs at the real speed, so
    that its first minute turns a whole minute after the door's start. The
    door charges the caller a minute at every turn of its clock's minute; on
    the real clock one may turn at any moment of a test, and the minutes
    left that the test reads would be one less. (A standing clock would keep
    the minutes still but the caller's key pauses too, which the door times
    on the same clock: a lone Esc would wait for ever.) The monotonic clock
    is the real one."""
    return _preload(FAKETIME=f"@{DOOR_CLOCK_START}", FAKETIME_DONT_FAKE_MONOTONIC="1")


class SettableClock:
    """A program's clock that the test sets: it starts at `start` ("YYYY-MM-DD
    hh:mm:ss", UTC) and runs at the real speed; set() makes it jump to
    another time, from which it runs on. libfaketime reads the time from a
    file of the test's own at every look, so the program sees the new time
    at its next look (a key it reads, a wait that ends), never before the
    test has set it. `environment` goes to the program's environment."""

    def __init__(self, case, start):
        directory = tempfile.mkdtemp(prefix="clock-")
        case.addCleanup(shutil.rmtree, directory, True)
        self.path = os.path.join(directory, "faketime")
        self.set(start)
        self.environment = _preload(FAKETIME_TIMESTAMP_FILE=self.path, FAKETIME_NO_CACHE="1")

    def set(self, when):
        """The clock jumps to `when` ("YYYY-MM-DD hh:mm:ss", UTC)."""
        part = self.path + ".part"
        with open(part, "w") as f:
            f.write(f"@{when}\n")
        os.replace(part, self.path)


def remove_faketime_files(pid):
    """Removes what libfaketime kept in /dev/shm for the ended process `pid`.
    Our programs end with _exit, so libfaketime never removes it itself, and
    the faketime wrapper refuses to start on a process id that has it."""
    for name in (f"faketime_shm_{pid}", f"sem.faketime_sem_{pid}"):
        try:
            os.unlink(os.path.join("/dev/shm", name))
        except FileNotFoundError:
            pass
