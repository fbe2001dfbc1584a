"""A caller's flood can neither grow the door nor pin it. A caller who types
on and never reads leaves the door's (and pexhost's) queued output within
its bound until the stall time ends the call; bytes that make no key,
however fast they come, never keep the door from its end signals and its
idle limit. Memory is read from /proc."""

import os
import select
import signal
import socket
import subprocess
import threading
import time
import unittest

from harness import (BUILD, FIELD, DoorTestCase, Flood, eventually, exitinfo, fake_clock,
                     keep_typing, minutes, narrow_socket_pair, needs_faketime, resident_kib,
                     sanitized_build, socket_line)

# Resident memory a door or pexhost may reach while its output is queued.
MOST_RESIDENT_KIB = 16 * 1024
# The stall time of these calls: long enough that output without a bound
# would grow far past it.
STALL = 12
IDLE = b"Idle too long, dude!"

# Bytes that make no key, by the line setting they come on.
FLOODS = [
    ("telnet commands", ",telnet", b"\xff\xf1"),      # IAC NOP
    ("undecodable UTF-8", ",utf8", b"\xff\xfe\xc0"),
    ("NULs", "", b"\x00"),
]


def read_position(pid, name):
    """How far the program has read the file `name` it holds open; 0 while
    it holds none."""
    fds = f"/proc/{pid}/fd"
    for fd in os.listdir(fds):
        try:
            if os.readlink(os.path.join(fds, fd)).endswith("/" + name):
                with open(f"/proc/{pid}/fdinfo/{fd}") as info:
                    return int(info.readline().split()[1])  # "pos:\t<offset>"
        except (FileNotFoundError, ValueError):  # closed meanwhile
            pass
    return 0


def most_resident(pid, process):
    """Samples the program's resident memory until it ends; gives the most."""
    most = 0
    while process.poll() is None:
        try:
            most = max(most, resident_kib(pid))
        except (FileNotFoundError, ProcessLookupError, IndexError, KeyError):
            break
        time.sleep(0.1)
    return most


class OutputBoundTest(DoorTestCase):
    """A caller who types on and never reads, each key echoed."""

    def test_the_doors_memory_stays_bounded_until_the_stall_ends_the_call(self):
        self.write("EXITINFO.BBS", exitinfo(used=5, left=30))
        door_end, caller = narrow_socket_pair(self)
        process = subprocess.Popen(
            [self.murmel], cwd=self.board, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, pass_fds=(door_end.fileno(),), start_new_session=True,
            env=self.environment(FOSSIL_COM1=f"fd:{door_end.fileno()},stall={STALL}"))
        self.addCleanup(self._stop, process)
        door_end.close()
        keep_typing(caller, b"a\x08" * 512, process)
        most = most_resident(process.pid, process)
        _, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 1, err)
        self.assertIn(b"CARRIER LOST!", err)
        if not sanitized_build():
            self.assertLess(most, MOST_RESIDENT_KIB)
        used, left = minutes(self.read("EXITINFO.BBS"))
        self.assertEqual(used + left, 35)

    def test_sigterm_ends_a_call_whose_output_waits_at_once(self):
        # The end does not wait the stall time for output the caller will
        # never read: the record goes back, exit code 0. The output waits
        # for room behind the door's echoes of a caller who types on, or
        # in the middle of a screen file twice the queue's bound.
        big_screen = b"\x1b[2J" + b"\x1b[1;33mrumours, rumours\r\n" * (2 * 1024 * 1024 // 25)
        cases = [("echoes", self.screen, True), ("a large screen file", big_screen, False)]
        bound = 1 << 20  # the door's queued output (line/line.h)
        for name, screen, typing in cases:
            with self.subTest(name):
                self.write("MURMEL.ANS", screen)
                self.write("EXITINFO.BBS", exitinfo(used=5, left=30))
                self.backdate_record()
                door_end, caller = narrow_socket_pair(self)
                process = subprocess.Popen(
                    [self.murmel], cwd=self.board, stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    pass_fds=(door_end.fileno(),), start_new_session=True,
                    env=self.environment(FOSSIL_COM1=f"fd:{door_end.fileno()},stall=60"))
                self.addCleanup(self._stop, process)
                if typing:
                    keep_typing(caller, b"a\x08" * 512, process)
                # The connection full (the door's end takes no more) and,
                # with the screen file, read past the queue's bound: the
                # output waits for room.
                self.assertTrue(eventually(
                    lambda: not select.select([], [door_end], [], 0)[1]
                    and (typing or read_position(process.pid, "MURMEL.ANS") > bound)), name)
                door_end.close()
                process.send_signal(signal.SIGTERM)
                _, err = process.communicate(timeout=5)
                self.assertEqual(process.returncode, 0, err)
                self.assertGreater(os.stat(self.path("EXITINFO.BBS")).st_mtime, 0)

    def test_pexhosts_memory_stays_bounded_until_the_stall_ends_the_call(self):
        pexhost = self.install("pexhost")
        plugin = os.path.abspath(os.path.join(BUILD, "pex", "plugins", "MURMEL.PEX"))
        host_end, caller = narrow_socket_pair(self)
        process = subprocess.Popen(
            [pexhost, "--line", f"fd:{host_end.fileno()},stall={STALL}", "--system", self.board,
             "--param", "x=1", "--param", "y=2", "--param", "col=7", "--param", "len=40",
             plugin], cwd=self.board, pass_fds=(host_end.fileno(),), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self._stop, process)
        host_end.close()
        keep_typing(caller, b"a\x08" * 512, process)
        most = most_resident(process.pid, process)
        _, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 1, err)
        if not sanitized_build():
            self.assertLess(most, MOST_RESIDENT_KIB)
        self.assertFalse(os.path.exists(self.path("VIVAZU.DAT")))


class FloodTest(DoorTestCase):
    """A caller who sends, as fast as the line takes it, bytes that make no
    key; the caller reads what the door sends."""

    def flooded(self, options, unit, env=None, **extra):
        board_end, caller = socket_line(self)
        env = dict(env or self.environment(**extra),
                   FOSSIL_COM1=f"fd:{board_end.fileno()}{options}")
        process = subprocess.Popen([self.murmel], cwd=self.board, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, pass_fds=(board_end.fileno(),),
                                   start_new_session=True)
        self.addCleanup(self._stop, process)
        board_end.close()
        caller.wait_for(FIELD)
        stop = threading.Event()
        self.addCleanup(stop.set)
        self.flood = Flood(caller.sock, unit, stop)
        return process, caller, stop

    def test_sigterm_ends_the_call_at_once_under_each_flood(self):
        for name, options, unit in FLOODS:
            with self.subTest(name):
                self.write("EXITINFO.BBS", exitinfo(used=5, left=30))
                self.backdate_record()
                process, caller, stop = self.flooded(options, unit)
                # The flood under way: twice what the connection holds (the
                # caller's send buffer) has gone in, so the door has read
                # more than it holds.
                held = caller.sock.getsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF)
                self.assertTrue(eventually(lambda: self.flood.sent > 2 * held), name)
                process.send_signal(signal.SIGTERM)
                # The end takes its hang-up pause, a third of a second; before,
                # a flood kept the door from the signal for seconds.
                code = process.wait(timeout=2)
                stop.set()
                self.assertEqual(code, 0, name)
                self.assertGreater(os.stat(self.path("EXITINFO.BBS")).st_mtime, 0)
                self.assertEqual(sum(minutes(self.read("EXITINFO.BBS"))), 35)

    @needs_faketime
    def test_the_idle_limit_fires_on_time_under_each_flood(self):
        # Ten times the real speed: the limit of a minute comes at 12:01:50,
        # six real seconds after the start; later than 12:02 it was late.
        for name, options, unit in FLOODS:
            with self.subTest(name):
                self.write("EXITINFO.BBS", exitinfo(used=5, left=30))
                env = self.environment(**fake_clock("2026-06-01 12:00:50", 10),
                                       MURMEL_IDLE="1")
                process, caller, stop = self.flooded(options, unit, env=env)
                caller.wait_for(IDLE, timeout=30)
                code, _, err = self.finish(process)
                stop.set()
                self.assertEqual(code, 0, err)
                self.assertEqual(minutes(self.read("EXITINFO.BBS")), (6, 29))


if __name__ == "__main__":
    unittest.main()
