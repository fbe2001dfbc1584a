#!/usr/bin/env python3
"""Whole-program tests of the sysop's terminal: pcterm in tmux as a sysop
sees it, headless with the caller on the controlling terminal, and with no
controlling terminal at all, the caller on a socketpair."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from harness import ProgramTestCase, Tmux, eventually, needs_tmux, temporary_directory

PCTERM = sys.argv.pop(1) if len(sys.argv) > 1 else "pcterm"


def read(path):
    with open(path) as f:
        return f.read()


class Terminal:
    """A shell command in tmux, 100 columns wide; when it ends, its exit code
    and the terminal's modes are kept (each file whole once it is there) and
    the pane stays open."""

    def __init__(self, command, rows=30, env=None):
        self.directory = tempfile.mkdtemp(prefix="pcterm-")
        self.done = os.path.join(self.directory, "done")
        wrapped = ("%s; echo $? > %s.part; mv %s.part %s; stty -a > %s.part; mv %s.part %s.stty; "
                   "sleep 60") % ((command,) + (self.done,) * 6)
        self.tmux = Tmux(wrapped, width=100, height=rows, env=env, directory=self.directory)

    def keys(self, *keys):
        self.tmux.keys(*keys)

    def screen(self, colours=False):
        return self.tmux.capture(colours=colours)

    def exit_code(self):
        if not eventually(lambda: os.path.exists(self.done) and read(self.done).strip()):
            return None
        return int(read(self.done))

    def stty(self):
        eventually(lambda: os.path.exists(self.done + ".stty"))
        return read(self.done + ".stty")

    def close(self):
        self.tmux.close()
        shutil.rmtree(self.directory, True)


@needs_tmux
class SysopTerminal(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.log = os.path.join(temporary_directory(self, "pcterm-keys-"), "keys")

    def tearDown(self):
        self.tmux.close()

    def logged(self):
        return read(self.log).split() if os.path.exists(self.log) else []

    def test_keys_become_dos_key_bytes(self):
        self.tmux = Terminal("%s %s" % (PCTERM, self.log))
        self.assertTrue(eventually(lambda: "keys:" in self.tmux.screen()))
        self.tmux.keys("F1", "M-c", "M-j", "M-h", "Up", "Down", "Left", "Right", "Home", "End",
                       "PPage", "NPage", "DC", "F10", "a", "BSpace", "Enter", "Escape")
        expected = ["00", "3B", "00", "2E", "00", "24", "00", "23", "00", "48", "00", "50",
                    "00", "4B", "00", "4D", "00", "47", "00", "4F", "00", "49", "00", "51",
                    "00", "53", "00", "44", "61", "08", "0D", "1B"]
        self.assertTrue(eventually(lambda: self.logged() == expected), self.logged())
        self.tmux.keys("q")
        self.assertEqual(self.tmux.exit_code(), 0)

    def test_screen_shows_cp437_and_stays_after_exit(self):
        self.tmux = Terminal(PCTERM)
        screen = eventually(lambda: "keys:" in self.tmux.screen() and self.tmux.screen())
        self.assertIn("\u2554\u2550\u2550\u2557 \u263a\u263b\u2665", screen)
        self.assertIn("\u25a0 \u2591\u2592\u2593 rows=30", screen)
        # The 16 colours in PC order (blue before green, brown as yellow),
        # then yellow blinking on blue.
        first_line = self.tmux.screen(colours=True).splitlines()[0]
        order = ["\x1b[%dm" % c for c in (30, 34, 32, 36, 31, 35, 33, 37,
                                           90, 94, 92, 96, 91, 95, 93, 97)]
        positions = [first_line.find(code) for code in order]
        self.assertNotIn(-1, positions, first_line)
        self.assertEqual(positions, sorted(positions))
        self.assertIn("\x1b[5m", first_line)
        self.assertIn("\x1b[44m", first_line)
        self.tmux.keys("q")
        self.assertEqual(self.tmux.exit_code(), 0)
        self.assertIn("rows=30", self.tmux.screen())  # the last screen stays in view

    def test_row_count_is_the_height_clamped(self):
        for height, rows in ((20, 25), (40, 40), (60, 50)):
            self.tmux = Terminal(PCTERM, rows=height)
            self.assertTrue(eventually(lambda: ("rows=%d" % rows) in self.tmux.screen()),
                            self.tmux.screen())
            self.tmux.keys("q")
            self.assertEqual(self.tmux.exit_code(), 0)
            self.tmux.close()

    def test_shell_gets_the_terminal_and_gives_it_back(self):
        self.tmux = Terminal(PCTERM, env={"COMSPEC": "/bin/sh"})
        self.assertTrue(eventually(lambda: "keys:" in self.tmux.screen()))
        self.tmux.keys("s")
        self.assertTrue(eventually(lambda: "in the shell" in self.tmux.screen()))
        self.tmux.keys("C-c")  # ends the shell's command, not the door
        self.assertTrue(eventually(lambda: "shell:130" in self.tmux.screen()), self.tmux.screen())
        self.tmux.keys("s")
        # pcterm has given the shell the terminal before the shell writes its
        # line (the screen was repainted since the first): typing now reaches it.
        self.assertTrue(eventually(lambda: self.tmux.screen().count("in the shell") >= 1))
        self.tmux.keys("yes", "Enter")
        self.assertTrue(eventually(lambda: "shell:4" in self.tmux.screen()), self.tmux.screen())
        self.tmux.keys("q")
        self.assertEqual(self.tmux.exit_code(), 0)

    def test_ctrl_c_is_the_dos_break_and_the_terminal_comes_back(self):
        self.tmux = Terminal(PCTERM)
        self.assertTrue(eventually(lambda: "keys:" in self.tmux.screen()))
        self.tmux.keys("C-c")
        self.assertEqual(self.tmux.exit_code(), 255)
        stty = self.tmux.stty()
        self.assertIn(" icanon", stty)
        self.assertIn(" echo ", stty)

    def test_crash_signal_restores_the_terminal(self):
        self.tmux = Terminal("%s & echo $! > %s.pid; wait" % (PCTERM, self.log))
        self.assertTrue(eventually(lambda: "keys:" in self.tmux.screen()))
        pid = int(read(self.log + ".pid"))
        os.unlink(self.log + ".pid")
        os.kill(pid, 11)
        self.tmux.exit_code()
        stty = self.tmux.stty()
        self.assertIn(" icanon", stty)
        self.assertIn(" echo ", stty)

    def test_headless_when_the_caller_is_on_the_terminal(self):
        # The caller's line is the controlling terminal itself: nothing is
        # drawn there and what is typed goes to the line, not the sysop keys.
        for setting in ("stdio", "/dev/tty", "$(tty)"):
            self.tmux = Terminal("%s --caller %s %s" % (PCTERM, setting, self.log))
            self.assertTrue(eventually(lambda: "XYZ" in self.tmux.screen() or self.tmux.keys("XYZ")))
            # The echo comes from the main loop: the start-up, which would
            # draw, is over. The key log is looked at once pcterm has ended.
            self.assertNotIn("keys:", self.tmux.screen(), setting)
            self.tmux.keys("q")
            self.assertEqual(self.tmux.exit_code(), 0, setting)
            self.assertEqual(self.logged(), [], setting)
            self.tmux.close()


class NoControllingTerminal(ProgramTestCase):
    def run_pcterm(self, caller, extra_fds=()):
        return subprocess.Popen(["setsid", PCTERM, "--caller", caller], pass_fds=extra_fds,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def test_caller_on_a_socketpair_is_echoed(self):
        door, caller = socket.socketpair()
        proc = self.run_pcterm("fd:%d" % door.fileno(), (door.fileno(),))
        door.close()
        caller.settimeout(10)
        caller.sendall(b"hi\xff")
        got = b""
        while len(got) < 3:
            got += caller.recv(16)
        self.assertEqual(got, b"hi\xff")
        caller.sendall(b"q")
        _, err = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(err, b"")
        self.assertEqual(caller.recv(16), b"q")  # sent just before the end, still delivered

    def test_caller_hanging_up_is_seen(self):
        door, caller = socket.socketpair()
        proc = self.run_pcterm("fd:%d,telnet,negotiated" % door.fileno(), (door.fileno(),))
        door.close()
        caller.sendall(b"\xff\xfb\x01a")
        caller.settimeout(10)
        self.assertEqual(caller.recv(16), b"a")
        caller.close()
        proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 3)

    def test_a_headless_door_tells_standard_error(self):
        proc = self.run_pcterm("fd:77")
        _, err = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 1)
        err = err.decode()
        self.assertIn("COM1: fd:77: Bad file descriptor", err)
        self.assertIn("no line", err)

    def test_stderr_that_is_the_callers_line_gets_nothing(self):
        door, caller = socket.socketpair()
        env = dict(os.environ, FOSSIL_COM2="fd:%d" % door.fileno())
        proc = subprocess.run(["setsid", PCTERM, "--caller", "fd:77"], env=env,
                              stdin=subprocess.DEVNULL, stderr=door.fileno(),
                              pass_fds=(door.fileno(),), timeout=10)
        door.close()
        self.assertEqual(proc.returncode, 1)
        caller.settimeout(10)
        self.assertEqual(caller.recv(100), b"")  # the end, and not one byte before it


if __name__ == "__main__":
    unittest.main()
