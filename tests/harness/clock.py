"""A door clock under libfaketime."""

import os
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


def fake_clock(start, speed):
    """Environment that starts a program's clock at `start` ("YYYY-MM-DD
    hh:mm:ss", UTC) running `speed` times as fast as the real one."""
    return {
        "LD_PRELOAD": faketime_library(),
        "FAKETIME": f"@{start} x{speed}",
        "TZ": "UTC",
        # The sanitizer build's run time must otherwise come first.
        "ASAN_OPTIONS": "verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", ""),
    }


def remove_faketime_files(pid):
    """Removes what libfaketime kept in /dev/shm for the ended process `pid`.
    Our programs end with _exit, so libfaketime never removes it itself, and
    the faketime wrapper refuses to start on a process id that has it."""
    for name in (f"faketime_shm_{pid}", f"sem.faketime_sem_{pid}"):
        try:
            os.unlink(os.path.join("/dev/shm", name))
        except FileNotFoundError:
            pass
