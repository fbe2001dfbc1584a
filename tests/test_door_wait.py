"""A door waiting for a key sleeps: it wakes when something can happen (a
key, a hang-up, an end signal) and at its next deadline, and its limits
fire while it sleeps. Wake-ups are counted from /proc, never timed."""

import os
import signal
import time
import unittest

from harness import (FIELD, SysopTestCase, exitinfo, fake_clock, minutes, needs_faketime,
                     needs_tmux, wait_asleep, wakeups)

IDLE = b"Idle too long, dude!"
ONE_MINUTE = b"You only have 1 minute left"
TIME_UP = b"Time's up dude!"
# Over this many seconds of waiting a door wakes at most a few times: its
# next minute may fall inside, and on a busy machine the last of its screen
# may still be draining to a slow reader. Polling every few milliseconds it
# would wake hundreds of times.
WINDOW = 5.0
FEW = 10


class DoorWaitTest(SysopTestCase):
    def count_over_window(self, pid):
        wait_asleep(self, pid)
        before = wakeups(pid)
        time.sleep(WINDOW)  # the window counted over, not a wait for something
        return wakeups(pid) - before

    def test_a_waiting_door_barely_wakes(self):
        process, caller = self.start()
        caller.wait_for(FIELD)
        self.assertLessEqual(self.count_over_window(process.pid), FEW)
        caller.send(b"still here\r")
        self.assertEqual(self.finish(process)[0], 0)
        self.assertEqual(self.read("VIVAZU.DAT"), b"still here\r\n")

    @needs_tmux
    def test_a_waiting_door_on_the_sysops_screen_barely_wakes(self):
        screen = self.on_screen()
        screen.caller.wait_for(FIELD)
        screen.wait_for("R U M O U R")
        self.assertLessEqual(self.count_over_window(screen.door_pid()), FEW)
        screen.type("x")  # a key of the sysop's wakes it at once
        screen.caller.wait_for(b"x")

    @needs_faketime
    def test_a_key_a_hang_up_and_sigterm_end_the_wait_at_once(self):
        # The clock starts just after a minute: the door's next deadline is
        # 59 seconds away, and each of these must wake it long before.
        def key(process, caller):
            caller.send(b"k")
            caller.wait_for(b"k", timeout=10)
            caller.send(b"\r")
            return 0

        def hang_up(process, caller):
            caller.hang_up()
            return 1

        def terminate(process, caller):
            process.send_signal(signal.SIGTERM)
            return 0

        for name, act, code in (("key", key, 0), ("hang-up", hang_up, 1),
                                ("SIGTERM", terminate, 0)):
            with self.subTest(name):
                self.write("EXITINFO.BBS", exitinfo(left=30, used=5))
                self.backdate_record()
                env = self.environment(**fake_clock("2026-06-01 12:00:01", 1))
                process, caller = self.start(env=env)
                caller.wait_for(FIELD)
                wait_asleep(self, process.pid)
                self.assertEqual(act(process, caller), code)
                self.assertEqual(self.finish(process, timeout=10)[0], code)
                # Each end hands the caller back with the record.
                self.assertGreater(os.stat(self.path("EXITINFO.BBS")).st_mtime, 0)

    @needs_faketime
    def test_the_limits_fire_while_the_door_sleeps(self):
        # Ten times the real speed: the idle limit of a minute comes 6 s
        # (real) after the start, the time limit's warning after 1 s and its
        # end after 7 s. Between, the door only sleeps.
        cases = [
            ("idle limit", {"MURMEL_IDLE": "1"}, 30, IDLE, (6, 29)),
            ("time limit", {}, 2, TIME_UP, (7, 0)),
        ]
        for name, extra, left, message, expected in cases:
            with self.subTest(name):
                self.write("EXITINFO.BBS", exitinfo(left=left, used=5))
                env = self.environment(**fake_clock("2026-06-01 12:00:50", 10), **extra)
                process, caller = self.start(env=env)
                caller.wait_for(FIELD)
                wait_asleep(self, process.pid)
                before = wakeups(process.pid)
                caller.wait_for(message)
                # The door shows the message for two seconds before it ends.
                woken = wakeups(process.pid) - before
                self.assertLessEqual(woken, 12, name)
                self.assertEqual(self.finish(process)[0], 0)
                self.assertEqual(minutes(self.read("EXITINFO.BBS")), expected)
                if name == "time limit":
                    self.assertIn(ONE_MINUTE, bytes(caller.received))


if __name__ == "__main__":
    unittest.main()
