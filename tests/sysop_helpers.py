"""Helpers for the tests of the sysop's controls: a door on the sysop's
screen in tmux (80 x 25), optionally with a caller on a socket, and a door
clock under libfaketime."""

import json
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest

from door import Caller, DoorTestCase, exitinfo, EXITINFO_SIZE  # noqa: F401

FIELD = b"\x1b[12;10H\x1b[1;33;40m"

FAKETIME_LIBRARIES = (
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/faketime/libfaketime.so.1",
    "/usr/local/lib/faketime/libfaketime.so.1",
)


def faketime_library():
    for path in FAKETIME_LIBRARIES:
        if os.path.exists(path):
            return path
    return None


def needs_faketime(test):
    return unittest.skipUnless(faketime_library(), "libfaketime is not installed")(test)


def needs_tmux(test):
    return unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")(test)


def fake_clock(start, speed):
    """Environment that starts the door's clock at `start` ("YYYY-MM-DD
    hh:mm:ss", UTC) running `speed` times as fast as the real one."""
    return {
        "LD_PRELOAD": faketime_library(),
        "FAKETIME": f"@{start} x{speed}",
        "TZ": "UTC",
        # The sanitizer build's run time must otherwise come first.
        "ASAN_OPTIONS": "verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", ""),
    }


def record(**fields):
    return exitinfo(**fields)


def minutes(record_bytes):
    """(minutes used, minutes left) of an EXITINFO.BBS record."""
    used = int.from_bytes(record_bytes[721:723], "little", signed=True)
    left = int.from_bytes(record_bytes[1293:1295], "little")
    return used, left


LAUNCHER = r'''
import json, os, socket, subprocess, sys, time
cfg = json.load(open(sys.argv[1]))
env = cfg["env"]
env["TERM"] = os.environ.get("TERM", "screen")
fds = ()
line = None
if cfg["socket"]:
    line = socket.socket(socket.AF_UNIX)
    line.connect(cfg["socket"])
    env["FOSSIL_COM1"] = "fd:%d" % line.fileno()
    fds = (line.fileno(),)
door = subprocess.Popen(cfg["argv"], cwd=cfg["cwd"], env=env, pass_fds=fds)
if line is not None:
    line.close()
code = door.wait()
with open(cfg["rc"] + ".new", "w") as f:
    f.write(str(code))
os.rename(cfg["rc"] + ".new", cfg["rc"])
time.sleep(600)
'''


class SysopScreen:
    """A door running on a terminal of its own in tmux, 80 x 25."""

    def __init__(self, case, argv, env, caller):
        self.case = case
        self.dir = case.path("tmux")
        os.mkdir(self.dir)
        self.socket_path = os.path.join(self.dir, "tmux.sock")
        self.rc_path = os.path.join(self.dir, "rc")
        self.caller = None
        listener = None
        line_path = ""
        if caller:
            line_path = os.path.join(self.dir, "line.sock")
            listener = socket.socket(socket.AF_UNIX)
            listener.bind(line_path)
            listener.listen(1)
            listener.settimeout(30)
        config = os.path.join(self.dir, "launch.json")
        with open(config, "w") as f:
            json.dump({"env": env, "argv": argv, "cwd": case.board, "socket": line_path,
                       "rc": self.rc_path}, f)
        launcher = os.path.join(self.dir, "launch.py")
        with open(launcher, "w") as f:
            f.write(LAUNCHER)
        tmux_env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        subprocess.run(["tmux", "-S", self.socket_path, "-f", "/dev/null", "new-session", "-d",
                        "-x", "80", "-y", "25", "-s", "door",
                        f"{sys.executable} {launcher} {config}"],
                       env=tmux_env, check=True, timeout=30)
        case.addCleanup(self.close)
        if listener is not None:
            connection, _ = listener.accept()
            listener.close()
            self.caller = Caller(connection)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket_path, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30, check=True).stdout

    def keys(self, *keys):
        """tmux key names, as the sysop presses them."""
        self.tmux("send-keys", "-t", "door", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "door", "-l", text)

    def lines(self):
        text = self.tmux("capture-pane", "-p", "-N", "-t", "door").decode("utf-8", "replace")
        rows = [row.ljust(80) for row in text.split("\n")[:25]]
        return rows + [" " * 80] * (25 - len(rows))

    def text(self):
        return "\n".join(self.lines())

    def wait_for(self, needle, row=None, timeout=20, gone=False):
        """Waits until `needle` shows (on `row`, 1-based, if given), or with
        gone=True until it no longer shows; gives the screen."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.lines()
            where = lines[row - 1] if row else "\n".join(lines)
            if (needle in where) != gone:
                return lines
            if time.monotonic() > deadline:
                self.case.fail(f"screen {'still shows' if gone else 'never showed'} {needle!r}:\n"
                               + "\n".join(lines))
            time.sleep(0.05)

    def settle(self, seconds=0.4):
        """Gives the door time to act on keys whose effect does not show."""
        time.sleep(seconds)

    def exit_code(self, timeout=30):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.rc_path):
            if time.monotonic() > deadline:
                self.case.fail("the door did not end:\n" + self.text())
            time.sleep(0.05)
        with open(self.rc_path) as f:
            return int(f.read())

    def running(self):
        return not os.path.exists(self.rc_path)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket_path, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        if self.caller is not None:
            try:
                self.caller.sock.close()
            except OSError:
                pass


class SysopTestCase(DoorTestCase):
    """A board with the door and a caller's drop files, and the door on a
    sysop's terminal."""

    def door_environment(self, **extra):
        env = self.environment(**extra)
        env.pop("TMUX", None)
        return env

    def on_screen(self, args=(), caller=True, env=None):
        return SysopScreen(self, [self.murmel, *args], env or self.door_environment(), caller)
