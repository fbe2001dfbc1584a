"""A call ended from outside: the caller hanging up a pseudo-terminal line
(SIGHUP to the door, its session leader) is a lost carrier; the sysop's own
terminal hanging up lets the call go on; SIGTERM ends the call as F10 does.
Each end writes the caller's record back."""

import os
import signal
import time
import unittest

from harness import FIELD, DoorTestCase, PtyProgram, minutes, socket_line

HUNG_UP_NOTICE = "The sysop's terminal hung up; the call went on without it."


class EndSignalsTest(DoorTestCase):
    def setUp(self):
        super().setUp()
        self.write("VIVAZU.DAT", b"an old rumour\r\n")
        # An old time on the record shows whether it was written back.
        self.backdate_record()
        self.stderr = self.path("stderr.txt")

    def on_pty(self, args, pass_fds=(), **env):
        """The door with the pty as its controlling terminal."""
        program = PtyProgram([self.murmel, *args], cwd=self.board,
                             env=self.environment(TERM="xterm", **env), stderr=self.stderr,
                             pass_fds=pass_fds)
        self.addCleanup(program.close)
        return program

    def errors(self):
        with open(self.stderr, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_until_caught(self, pid, signal_number, timeout=20):
        """Waits until the program has a handler for the signal."""
        deadline = time.monotonic() + timeout
        while True:
            with open(f"/proc/{pid}/status") as status:
                caught = next(line for line in status if line.startswith("SigCgt:"))
            if int(caught.split()[1], 16) & (1 << (signal_number - 1)):
                return
            self.assertLess(time.monotonic(), deadline, "the handler never came")
            time.sleep(0.02)

    def assert_written_back(self):
        self.assertGreater(os.stat(self.path("EXITINFO.BBS")).st_mtime, 0)
        used, left = minutes(self.read("EXITINFO.BBS"))
        self.assertEqual(used + left, 35)

    def test_the_caller_hanging_up_a_pty_line_is_a_lost_carrier(self):
        door = self.on_pty([], FOSSIL_COM1="stdio")
        door.wait_for(FIELD)
        door.send(b"half a rum")
        door.wait_for(b"half a rum")
        door.hang_up()
        self.assertEqual(door.wait(), 1)
        self.assertIn("CARRIER LOST!", self.errors())
        self.assert_written_back()
        self.assertEqual(self.read("VIVAZU.DAT"), b"an old rumour\r\n")

    def test_the_sysops_terminal_hanging_up_leaves_the_caller_on(self):
        board_end, caller = socket_line(self)
        door = self.on_pty([], pass_fds=(board_end.fileno(),),
                           FOSSIL_COM1=f"fd:{board_end.fileno()}")
        board_end.close()
        caller.wait_for(FIELD)
        door.wait_for("R U M O U R".encode())  # drawn on the sysop's terminal
        door.hang_up()
        caller.send(b"told after the sysop left\r")
        self.assertEqual(door.wait(), 0)
        self.assertEqual(self.read("VIVAZU.DAT"),
                         b"an old rumour\r\ntold after the sysop left\r\n")
        self.assertEqual(self.errors().count(HUNG_UP_NOTICE), 1, self.errors())
        self.assert_written_back()

    def test_a_local_call_ends_with_the_sysops_terminal(self):
        door = self.on_pty(["!"])
        door.wait_for("R U M O U R".encode())
        door.hang_up()
        self.assertEqual(door.wait(), 0)
        self.assertEqual(self.errors().count(HUNG_UP_NOTICE), 1, self.errors())

    def test_sigterm_ends_the_call_as_f10_does(self):
        for args in ([], ["!"]):
            with self.subTest(args=args):
                self.backdate_record()
                process, caller = self.start(args, caller=not args)
                if caller:
                    caller.wait_for(FIELD)
                    caller.send(b"never stored")
                    caller.wait_for(b"never stored")
                else:  # a local call shows nothing on a line: wait for the handler
                    self.wait_until_caught(process.pid, signal.SIGTERM)
                process.send_signal(signal.SIGTERM)
                code, _, err = self.finish(process)
                self.assertEqual(code, 0, err)
                self.assertEqual(self.read("VIVAZU.DAT"), b"an old rumour\r\n")
                if caller:  # a local call reads and writes no record
                    self.assert_written_back()
                    self.assertTrue(caller.wait_closed(process=process))


if __name__ == "__main__":
    unittest.main()
