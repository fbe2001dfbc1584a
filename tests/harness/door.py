"""A board that runs the door for a caller on a socket, as boards on Linux
hand a connection to a door (FOSSIL_COM1=fd:N), optionally on a sysop's
terminal in tmux."""

import json
import os
import socket
import subprocess
import sys
import time

from harness.board import RUN_VARIABLE, SOURCE, BoardTestCase, write_bytes
from harness.caller import Caller, socket_line
from harness.clock import door_clock, faketime_library, remove_faketime_files
from harness.drop_files import door32_sys, dorinfo1, exitinfo
from harness.tmux import Tmux

# Where the door puts the cursor and colour for the caller's input field.
FIELD = b"\x1b[12;10H\x1b[1;33;40m"


class DoorTestCase(BoardTestCase):
    """A board with the door installed and a caller's drop files. Its doors
    run on door_clock() unless the test gives them a clock of its own."""

    def setUp(self):
        super().setUp()
        self.murmel = self.install("murmel")
        self.write("VIVAZU.CTL", b"10\r\n12\r\n14\r\n60\r\n")
        with open(os.path.join(SOURCE, "examples", "board", "MURMEL.ANS"), "rb") as f:
            self.screen = f.read()
        self.write("MURMEL.ANS", self.screen)
        self.write("DORINFO1.DEF", dorinfo1())
        self.write("EXITINFO.BBS", exitinfo())
        self.bbs = self.path("bbs")
        os.mkdir(self.bbs)

    def backdate_record(self, directory=None):
        """Gives EXITINFO.BBS, and DORINFO1.DEF written with it, an old time,
        which shows whether the record was written back; the two stay one
        call's (a drop file far older than another is a left-over). They are
        the board's unless `directory` holds them."""
        for name in ("EXITINFO.BBS", "DORINFO1.DEF"):
            path = os.path.join(directory or self.board, name)
            if os.path.exists(path):
                os.utime(path, (0, 0))

    def environment(self, clock=True, **extra):
        """The test's environment without any board's or line's settings,
        the board directory as PROBOARD, the door's clock (door_clock(),
        with libfaketime) unless `clock` is false or `extra` brings a clock
        of its own, and `extra`."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("RA", "PB", "PROBOARD", "IMPACT") and not k.startswith("FOSSIL_")}
        env["PROBOARD"] = self.bbs
        # Every clock of harness.clock preloads libfaketime.
        if clock and faketime_library() and "LD_PRELOAD" not in extra:
            env.update(door_clock())
        env.update(extra)
        return env

    def start(self, args=(), env=None, caller=True, prefix=(), read_limit=None):
        """Starts the door headless (no controlling terminal) with a caller
        on a socketpair as COM1; returns (process, caller). The board's end
        of the connection stays open in self.board_end for after the door.
        `prefix` runs the door through another command (read_only());
        `read_limit` stops the caller reading after that many bytes."""
        env = env if env is not None else self.environment()
        fds = ()
        line = None
        if caller:
            self.board_end, line = socket_line(self, read_limit)
            env = dict(env, FOSSIL_COM1=f"fd:{self.board_end.fileno()}")
            fds = (self.board_end.fileno(),)
        process = subprocess.Popen([*prefix, self.murmel, *args], cwd=self.board, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, pass_fds=fds, start_new_session=True)
        self.addCleanup(self._stop, process)
        return process, line

    @staticmethod
    def _stop(process):
        if process.poll() is None:
            process.kill()
        process.wait()
        remove_faketime_files(process.pid)
        for stream in (process.stdout, process.stderr):
            if stream:
                stream.close()

    def finish(self, process, timeout=30):
        """Waits for the door to end: (exit code, stdout, stderr)."""
        out, err = process.communicate(timeout=timeout)
        return process.returncode, out, err

    def run_door(self, args=(), env=None):
        process, _ = self.start(args, env, caller=False)
        return self.finish(process)

    def start_daemon(self, args=(), env=None, node=1, stderr=subprocess.DEVNULL, directory=None,
                     **drop):
        """Starts the door as a board's daemon starts it: no terminal, a
        session of its own, standard streams on /dev/null (standard error as
        asked), the caller on the socket that DOOR32.SYS hands over (`drop`
        adds to door32_sys()), written into `directory` (the board's unless
        given). Returns (process, caller)."""
        self.board_end, line = socket_line(self)
        write_bytes(os.path.join(directory or self.board, "DOOR32.SYS"),
                    door32_sys(handle=self.board_end.fileno(), node=node, **drop))
        for name in ("EXITINFO.BBS", "DORINFO1.DEF"):
            if os.path.exists(self.path(name)):
                os.unlink(self.path(name))
        env = env if env is not None else self.environment()
        process = subprocess.Popen([self.murmel, *args], cwd=self.board, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=stderr, pass_fds=(self.board_end.fileno(),),
                                   start_new_session=True)
        self.addCleanup(self._stop, process)
        return process, line

    def node_socket(self, node):
        return os.path.join(os.environ[RUN_VARIABLE], f"node{node}")

    def wait_listening(self, node, process=None, timeout=20):
        """Waits until a door listens for a console on `node` (its socket
        accepts a connection)."""
        deadline = time.monotonic() + timeout
        while True:
            probe = socket.socket(socket.AF_UNIX)
            try:
                probe.connect(self.node_socket(node))
                return
            except OSError:
                pass
            finally:
                probe.close()
            if process is not None and process.poll() is not None:
                self.fail(f"the door ended ({process.returncode}) before it listened")
            if time.monotonic() > deadline:
                self.fail(f"no door listened on node {node}")
            time.sleep(0.05)

    def nodes(self, env=None):
        """`murmel --nodes`: (exit code, the lines it printed)."""
        result = self.run_program([self.murmel, "--nodes"], env=env)
        return result.returncode, result.stdout.decode().splitlines()


# Runs inside tmux: connects the caller's line (a Unix socket the test
# listens on) to the door as COM1, runs the door and leaves its exit code in
# a file, with the pane's terminal modes (stty -g) from before and after the
# door beside it, then keeps the pane open so the last screen can be read.
LAUNCHER = r'''
import json, os, socket, subprocess, sys, time
def modes():
    return subprocess.run(["stty", "-g"], stdout=subprocess.PIPE).stdout.decode().strip()
cfg = json.load(open(sys.argv[1]))
before = modes()
env = cfg["env"]
env["TERM"] = os.environ.get("TERM", "screen")
fds = ()
line = None
if cfg["socket"]:
    line = socket.socket(socket.AF_UNIX)
    line.connect(cfg["socket"])
    env["FOSSIL_COM1"] = "fd:%d%s" % (line.fileno(), cfg["options"])
    fds = (line.fileno(),)
door = subprocess.Popen(cfg["argv"], cwd=cfg["cwd"], env=env, pass_fds=fds)
with open(cfg["rc"] + ".pid", "w") as f:
    f.write(str(door.pid))
if line is not None:
    line.close()
code = door.wait()
with open(cfg["rc"] + ".modes", "w") as f:
    f.write(before + "\n" + modes() + "\n")
with open(cfg["rc"] + ".new", "w") as f:
    f.write(str(code))
os.rename(cfg["rc"] + ".new", cfg["rc"])
time.sleep(600)
'''


class SysopScreen:
    """A door running on a terminal of its own in tmux, 80 x 25 unless asked
    otherwise, with the caller (when asked for) on a socket as `caller`
    (`line_options` added to its FOSSIL_COM1, `caller_class` the Caller kind
    on the far end)."""

    def __init__(self, case, argv, env, caller, width=80, height=25, line_options="",
                 caller_class=Caller, name="tmux"):
        self.case = case
        self.width, self.height = width, height
        self.dir = case.path(name)
        os.mkdir(self.dir)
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
                       "options": line_options, "rc": self.rc_path}, f)
        launcher = os.path.join(self.dir, "launch.py")
        with open(launcher, "w") as f:
            f.write(LAUNCHER)
        self.terminal = Tmux(f"{sys.executable} {launcher} {config}", width=width,
                             height=height, directory=self.dir)
        case.addCleanup(self.close)
        if listener is not None:
            connection, _ = listener.accept()
            listener.close()
            self.caller = caller_class(connection)

    def tmux(self, *args):
        return self.terminal.run(*args)

    def keys(self, *keys):
        """tmux key names, as the sysop presses them."""
        self.terminal.keys(*keys)

    def type(self, text):
        self.terminal.type(text)

    def paste(self, data):
        """Bytes that reach the door in one read, as a paste does."""
        self.terminal.paste(data)

    def resize(self, width, height):
        """The sysop resizes the terminal."""
        self.tmux("resize-window", "-t", self.terminal.SESSION, "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    def lines(self):
        """The rows of the screen (25 of 80 characters at the start)."""
        rows = [row.ljust(self.width)
                for row in self.terminal.capture(joined=True).split("\n")[:self.height]]
        return rows + [" " * self.width] * (self.height - len(rows))

    def text(self):
        return "\n".join(self.lines())

    def wait_for(self, needle, row=None, timeout=20, gone=False):
        """Waits until `needle` shows (on `row`, 1-based, if given), or with
        gone=True until it no longer shows; gives the screen."""
        def shown(lines):
            return (needle in (lines[row - 1] if row else "\n".join(lines))) != gone
        return self._poll(shown, f"{'still shows' if gone else 'never showed'} {needle!r}",
                          timeout)

    def wait_until(self, predicate, what, timeout=20):
        """Waits until predicate(lines) holds for one capture of the screen,
        so that a screen being redrawn is never read halfway; gives it."""
        return self._poll(predicate, f"never showed {what}", timeout)

    def _poll(self, predicate, failure, timeout):
        """Captures the screen until predicate(lines) holds and gives those
        lines; after `timeout` seconds fails with "screen <failure>"."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.lines()
            if predicate(lines):
                return lines
            if time.monotonic() > deadline:
                self.case.fail(f"screen {failure}:\n" + "\n".join(lines))
            time.sleep(0.05)

    def exit_code(self, timeout=30):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.rc_path):
            if time.monotonic() > deadline:
                self.case.fail("the door did not end:\n" + self.text())
            time.sleep(0.05)
        with open(self.rc_path) as f:
            return int(f.read())

    def terminal_modes(self):
        """The pane's terminal modes (stty -g) before the door started and
        after it ended, once it has."""
        self.exit_code()
        with open(self.rc_path + ".modes") as f:
            before, after = f.read().splitlines()
        self.case.assertTrue(before, "stty -g gave nothing in the pane")
        return before, after

    def running(self):
        return not os.path.exists(self.rc_path)

    def door_pid(self, timeout=20):
        """The door's process id, once the launcher has started it."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open(self.rc_path + ".pid") as f:
                    return int(f.read())
            except (FileNotFoundError, ValueError):
                if time.monotonic() > deadline:
                    self.case.fail("the door never started")
                time.sleep(0.05)

    def close(self):
        self.terminal.close()
        try:
            with open(self.rc_path + ".pid") as f:
                remove_faketime_files(int(f.read()))
        except (FileNotFoundError, ValueError):
            pass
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

    def on_screen(self, args=(), caller=True, env=None, width=80, height=25, line_options="",
                  caller_class=Caller):
        return SysopScreen(self, [self.murmel, *args], env or self.door_environment(), caller,
                           width, height, line_options, caller_class)

    def attach(self, node=1, width=80, height=25, force=False, name="console"):
        """`murmel --attach NODE` in a sysop's terminal of its own in tmux;
        the console keeps no time of the door's, so it runs on the real clock."""
        argv = [self.murmel, "--attach", str(node)] + (["--force"] if force else [])
        return SysopScreen(self, argv, self.door_environment(clock=False), False, width, height,
                           name=name)
