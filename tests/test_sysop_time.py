"""The caller's time limit under a speeded-up clock: minutes charged as the
clock's minute changes, across midnight, the two warnings, and the end of
the call when the time is up."""

import os
import signal
import unittest

from harness import (EXITINFO_SIZE, FIELD, SettableClock, SysopTestCase, exitinfo, fake_clock,
                     minutes, needs_faketime, needs_tmux)

TWO_MINUTES = b"\x1b[1;26H\x1b[1;37mYou only have 2 minutes left"
ONE_MINUTE = b"\x1b[1;27H\x1b[1;37mYou only have 1 minute left"
TIME_UP = b"\x1b[1;33H\x1b[1;37mTime's up dude!"
IDLE = b"\x1b[1;30H\x1b[1;37mIdle too long, dude!"
# A line of the screen file that the repaint sends again.
SCREEN_TEXT = b"R U M O U R   M I L L"


@needs_faketime
class TimeLimitTest(SysopTestCase):
    def start_clocked(self, left, clock, speed, used=5):
        self.write("EXITINFO.BBS", exitinfo(left=left, used=used))
        return self.start(env=self.environment(**fake_clock(clock, speed)))

    @needs_tmux
    def test_a_door_started_at_2359_is_charged_across_midnight(self):
        # At 12 times the real speed the minute changes 2.5 s, 7.5 s and
        # 12.5 s (real) after the start; the caller leaves once the sysop's
        # status bar shows the second change charged, five seconds before
        # the third.
        self.write("EXITINFO.BBS", exitinfo(left=30, used=5))
        screen = self.on_screen(env=self.door_environment(**fake_clock("2026-12-31 23:59:30", 12)))
        screen.caller.wait_for(FIELD)
        screen.wait_for("time:28", row=25)
        screen.caller.send(b"late night\r")
        self.assertEqual(screen.exit_code(), 0)
        self.assertEqual(minutes(self.read("EXITINFO.BBS")), (7, 28))
        self.assertEqual(self.read("VIVAZU.DAT"), b"late night\r\n")

    def test_warnings_at_two_and_one_minute_then_time_up(self):
        # The test turns the door's clock one minute at a time and wakes the
        # door (a resize, which a door without a terminal of its own takes
        # as nothing) to look at it: a door that saw two minutes turn at one
        # look would rightly warn only of the last, so a clock that ran on
        # by itself made the test hang on how fast the door started.
        self.write("EXITINFO.BBS", exitinfo(left=3, used=5))
        clock = SettableClock(self, "2026-06-01 12:00:30")
        process, caller = self.start(env=self.environment(**clock.environment))
        caller.wait_for(FIELD)
        for minute, warning in ((1, TWO_MINUTES), (2, ONE_MINUTE), (3, TIME_UP)):
            clock.set(f"2026-06-01 12:0{minute}:00")
            os.kill(process.pid, signal.SIGWINCH)
            caller.wait_for(warning)
            if warning != TIME_UP:
                # The next minute turns once the screen is back.
                caller.wait_for(b"\x1b[12;10H", after=bytes(caller.received).index(warning))
        code, _, _ = self.finish(process)
        self.assertEqual(code, 0)
        received = bytes(caller.received)

        # Each warning: a clear screen, the message, a separator, and then
        # the screen from before repainted.
        two = received.index(TWO_MINUTES)
        one = received.index(ONE_MINUTE)
        up = received.index(TIME_UP)
        self.assertLess(two, one)
        self.assertLess(one, up)
        self.assertIn(SCREEN_TEXT, received[two:one])
        self.assertIn(SCREEN_TEXT, received[one:up])
        self.assertIn(b"\x1b[2;1H\x1b[1;30m", received[two:one])
        self.assertEqual(received.count(b"You only have"), 2)
        # The screen comes back with the input field where it was.
        self.assertIn(b"\x1b[12;10H", received[two + len(TWO_MINUTES):one])

        self.assertEqual(minutes(self.read("EXITINFO.BBS")), (8, 0))
        self.assertEqual(len(self.read("EXITINFO.BBS")), EXITINFO_SIZE)
        self.assertFalse(self.exists("VIVAZU.DAT"))

    def test_a_limit_of_two_shows_only_the_one_minute_warning(self):
        # The next minute is six real seconds away when the caller answers;
        # the first is one second away, time enough for the door to start.
        process, caller = self.start_clocked(2, "2026-06-01 12:00:50", 10)
        caller.wait_for(FIELD)
        caller.wait_for(ONE_MINUTE)
        caller.send(b"still here\r")
        code, _, _ = self.finish(process)
        self.assertEqual(code, 0)
        self.assertNotIn(b"2 minutes", bytes(caller.received))
        self.assertEqual(self.read("VIVAZU.DAT"), b"still here\r\n")

    def test_a_limit_of_zero_ends_at_the_first_charged_minute(self):
        # Charged past zero, the count would wrap to 65535 minutes; the call
        # ends as for time up instead, and the board gets 0 back. The next
        # minute is 0.2 s away and the one after it 6.2 s, so a door slow to
        # start on a busy machine is still charged the one minute.
        process, caller = self.start_clocked(0, "2026-06-01 12:00:58", 10)
        caller.wait_for(FIELD)
        caller.wait_for(TIME_UP)
        code, _, _ = self.finish(process)
        self.assertEqual(code, 0)
        self.assertEqual(minutes(self.read("EXITINFO.BBS")), (6, 0))
        self.assertNotIn(b"You only have", bytes(caller.received))

    def test_no_timer_option_charges_nothing(self):
        self.write("EXITINFO.BBS", exitinfo(left=3, used=5))
        clock = SettableClock(self, "2026-06-01 12:00:50")
        process, caller = self.start(["/T"], env=self.environment(**clock.environment))
        caller.wait_for(FIELD)
        # Two and a half minutes on, three minute changes: the key's poll
        # runs the watch on that clock before the key is taken.
        clock.set("2026-06-01 12:03:20")
        caller.send(b"\r")
        code, _, _ = self.finish(process)
        self.assertEqual(code, 0)
        self.assertEqual(minutes(self.read("EXITINFO.BBS")), (5, 3))
        self.assertNotIn(b"You only have", bytes(caller.received))

    def test_a_caller_who_types_nothing_is_ended_at_the_idle_limit(self):
        # At 60 times the real speed a minute lasts a real second.
        cases = [
            ({}, [], 5),                            # the default
            ({"MURMEL_IDLE": "1"}, [], 1),
            ({"MURMEL_IDLE": "1"}, ["/I:2"], 2),    # the command line wins
        ]
        for extra, args, idle in cases:
            self.write("EXITINFO.BBS", exitinfo(left=30, used=5))
            env = self.environment(**fake_clock("2026-06-01 12:00:00", 60), **extra)
            process, caller = self.start(args, env=env)
            caller.wait_for(FIELD)
            caller.wait_for(IDLE)
            code, _, _ = self.finish(process)
            self.assertEqual(code, 0, (extra, args))
            # Ended as time up ends a call: the record back with the minutes.
            self.assertEqual(minutes(self.read("EXITINFO.BBS")), (5 + idle, 30 - idle))
            self.assertFalse(self.exists("VIVAZU.DAT"))

    def test_an_idle_limit_of_zero_is_none(self):
        # With the limit of one minute from the environment the call would
        # end idle after a minute; with none it runs to its time limit.
        self.write("EXITINFO.BBS", exitinfo(left=3, used=5))
        env = self.environment(**fake_clock("2026-06-01 12:00:30", 30), MURMEL_IDLE="1")
        process, caller = self.start(["/I:0"], env=env)
        caller.wait_for(FIELD)
        caller.wait_for(TIME_UP)
        self.assertEqual(self.finish(process)[0], 0)
        self.assertNotIn(b"Idle too long", bytes(caller.received))

    def exists(self, name):
        return os.path.exists(self.path(name))


if __name__ == "__main__":
    unittest.main()
