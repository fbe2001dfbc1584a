"""The sysop's keys on a real terminal: the door in tmux at 80 x 25, a caller
on a socket, the status bar, the time keys, the chat, the DOS shell and the
two exit keys."""

import os
import time
import unittest

from harness import (FIELD, SettableClock, SysopTestCase, exitinfo, fake_clock, minutes,
                     needs_faketime, needs_tmux)

SCREEN_TEXT = "R U M O U R   M I L L"
HELP_LINE = "█1:Bar  2:Chat  3:Shell                   7:Time ↑  8:Time ↓  9:Exit  10:Hangup "
CHAT_TITLE = "[▲ tambrel internal chatter v1.1 ▲]              [ctrl-w] wipe  [ctrl-r] redraw"


@needs_tmux
@needs_faketime
class StatusBarTest(SysopTestCase):
    def test_caller_line_for_the_longest_name_and_location(self):
        name = b"Bartholomew Maximilian Featherstone"      # 35 characters
        location = b"Llanfairpwllgwyngyll West"            # 25 characters
        self.assertEqual((len(name), len(location)), (35, 25))
        self.write("EXITINFO.BBS", exitinfo(name=name, location=location, baud=2400, security=100,
                                          left=45))
        self.write("DORINFO3.DEF", b"BOARD\r\nSYSOP\r\nNAME\r\nCOM1\r\n")
        screen = self.on_screen(["3", "/T"])
        bar = screen.wait_for("time:45", row=25)[24]
        self.assertEqual(len(bar), 80)
        self.assertEqual(bar[0], "█")
        self.assertEqual(bar[1:37], (name + b" of " + location).decode()[:36])
        self.assertEqual(bar[37:44], " " * 7)
        self.assertEqual(bar[44:79], "sec:100  baud:2400  node:3  time:45")
        self.assertEqual(bar[79], " ")

        screen.keys("F1")
        self.assertEqual(screen.wait_for("1:Bar", row=25)[24], HELP_LINE)
        screen.keys("F1")
        self.assertEqual(screen.wait_for("time:45", row=25)[24], bar)
        screen.keys("F9")
        self.assertEqual(screen.exit_code(), 0)

    def test_local_call_shows_baud_local(self):
        screen = self.on_screen(["!", "/T"], caller=False)
        bar = screen.wait_for("time:20", row=25)[24]
        self.assertEqual(bar, "█SysOp of SomeWhere" + " " * 26
                         + "sec:0  baud:local  node:1  time:20 ")
        screen.keys("F10")  # a local call ends at once
        self.assertEqual(screen.exit_code(), 0)


@needs_tmux
@needs_faketime
class SysopKeysTest(SysopTestCase):
    def setUp(self):
        super().setUp()
        self.write("EXITINFO.BBS", exitinfo(name=b"Ann Caller", left=30, used=5))

    def open_call(self, env=None):
        screen = self.on_screen(["/T"], env=env)
        screen.caller.wait_for(FIELD)
        screen.wait_for(SCREEN_TEXT)
        return screen

    def test_time_keys_chat_shell_and_exit(self):
        screen = self.open_call(env=self.door_environment(COMSPEC="/bin/sh", PS1="shell> "))
        caller = screen.caller

        # F7 and F8: a minute more, two less, the caller line in the bar.
        screen.keys("F1")
        screen.wait_for("1:Bar", row=25)
        screen.keys("F7")
        screen.wait_for("time:31", row=25)
        for expected in ("time:30", "time:29"):
            screen.keys("F8")
            screen.wait_for(expected, row=25)

        # F2: the chat. Both sides type and see both windows.
        screen.keys("F2")
        # The frame is drawn from the top down: wait for its last line.
        screen.wait_for("──[▲ Ann Caller ▲]──", row=24)
        lines = screen.wait_for("tambrel internal chatter", row=1)
        self.assertEqual(lines[0], CHAT_TITLE + " ")
        self.assertTrue(lines[12].startswith("──[▲ sysop ▲]──"), lines[12])
        self.assertTrue(lines[23].startswith("──[▲ Ann Caller ▲]──"), lines[23])
        screen.type("hello caller")
        screen.wait_for("hello caller", row=3)
        caller.send(b"hi sysop\rsecond line")
        screen.wait_for("second line", row=15)
        self.assertTrue(screen.lines()[13].startswith("hi sysop"))
        caller.wait_for(b"\x1b[3;1Hh\x1b[3;2He")

        # Ctrl-W from the caller empties the caller's window only.
        caller.send(b"\x17")
        lines = screen.wait_for("hi sysop", row=14, gone=True)
        self.assertTrue(lines[2].startswith("hello caller"))
        self.assertEqual(lines[14].strip(), "")

        # A wrap at column 79: the last word moves to the next line.
        screen.keys("Enter")
        words = "wrapping words " * 6  # 90 characters
        screen.type(words[:85])
        lines = screen.wait_for("wrapping w", row=5)
        self.assertEqual(lines[3], ("wrapping words " * 5).ljust(80))
        self.assertEqual(lines[4].rstrip(), "wrapping w")

        # Ctrl-R redraws the whole chat screen with both windows.
        caller.send(b"caller again")
        screen.wait_for("caller again", row=14)
        seen = caller.mark()
        screen.keys("C-r")
        # The typed text went out a character at a time; the redraw sends
        # the caller's window whole, after the frame and the sysop's window.
        caller.wait_for(b"caller again", after=seen)
        lines = screen.wait_until(lambda lines: "tambrel" in lines[0]
                                  and lines[2].startswith("hello caller")
                                  and lines[13].startswith("caller again"),
                                  "the whole chat redrawn")
        self.assertTrue(lines[2].startswith("hello caller"))
        self.assertTrue(lines[13].startswith("caller again"))

        # The caller's ESC is ignored; the sysop's ends the chat. What the
        # caller types after it shows in the chat once the ESC is taken.
        caller.send(b"\x1b")
        caller.pause()
        caller.send(b"!")
        screen.wait_for("caller again!", row=14)
        self.assertIn("tambrel", screen.lines()[0])
        screen.keys("Escape")
        screen.wait_for(SCREEN_TEXT)
        self.assertNotIn("tambrel", screen.text())
        screen.wait_for("time:29", row=25)

        # F3: the notice, the drop file written back, a shell on the sysop's
        # terminal; afterwards the screen comes back on both sides.
        mark = len(caller.received)
        screen.keys("F3")
        caller.wait_for(b"Please hold on while formatting some hard drives...")
        lines = screen.wait_for("shell> ")
        # The shell's prompt at the top of a clean screen; the notice was
        # the caller's.
        self.assertTrue(lines[0].startswith("shell> "), lines[0])
        self.assertNotIn("Please hold on", "\n".join(lines))
        screen.type("cp EXITINFO.BBS during-shell.bbs; echo shell-ran > shell.txt; exit")
        screen.keys("Enter")
        screen.wait_for(SCREEN_TEXT)
        screen.wait_for("time:29", row=25)
        with open(self.path("shell.txt")) as f:
            self.assertEqual(f.read(), "shell-ran\n")
        self.assertEqual(minutes(self.read("during-shell.bbs")), (6, 29))
        caller.wait_for(SCREEN_TEXT.encode())
        self.assertIn(b"\x1b[12;10H", bytes(caller.received[mark:]))

        # The caller is still on line: a rumour, then F9 ends the door.
        caller.send(b"after the shell")
        screen.wait_for("after the shell")
        screen.keys("F9")
        self.assertEqual(screen.exit_code(), 0)
        self.assertEqual(minutes(self.read("EXITINFO.BBS")), (6, 29))
        self.assertFalse(os.path.exists(self.path("VIVAZU.DAT")))

    def test_pasted_keys_are_each_taken_in_order(self):
        screen = self.open_call()
        screen.wait_for("time:30", row=25)
        # One read: two letters, F7, two letters; the minute is added and no
        # letter is lost.
        screen.paste(b"XY\x1b[18~ZW")
        screen.wait_for("time:31", row=25)
        screen.caller.wait_for(b"XYZW")
        # Three F7s in one read are three minutes.
        screen.paste(b"\x1b[18~" * 3)
        screen.wait_for("time:34", row=25)
        screen.keys("Enter")
        self.assertEqual(screen.exit_code(), 0)
        self.assertEqual(self.read("VIVAZU.DAT"), b"XYZW\r\n")
        self.assertEqual(minutes(self.read("EXITINFO.BBS")), (1, 34))

    def test_f10_hangs_up_on_the_caller(self):
        screen = self.open_call()
        screen.keys("F10")
        self.assertEqual(screen.exit_code(), 0)
        screen.caller.thread.join(10)
        self.assertTrue(screen.caller.closed)
        self.assertEqual(minutes(self.read("EXITINFO.BBS")), (5, 30))

    def test_caller_dropping_carrier_during_a_chat(self):
        self.backdate_record()
        screen = self.open_call()
        screen.keys("M-c")  # Alt-C opens the chat as F2 does
        screen.wait_for("tambrel", row=1)
        screen.caller.send(b"bye")
        screen.wait_for("bye", row=14)
        screen.caller.hang_up()
        self.assertEqual(screen.exit_code(), 1)
        self.assertGreater(os.stat(self.path("EXITINFO.BBS")).st_mtime, 0)
        self.assertEqual(minutes(self.read("EXITINFO.BBS")), (5, 30))
        self.assertFalse(os.path.exists(self.path("VIVAZU.DAT")))

    def test_time_warning_during_a_chat_repaints_the_chat(self):
        self.write("EXITINFO.BBS", exitinfo(name=b"Ann Caller", left=3, used=5))
        # The minute changes five real seconds after the start.
        screen = self.on_screen(env=self.door_environment(**fake_clock("2026-06-01 12:00:30", 6)))
        screen.caller.wait_for(FIELD)
        screen.keys("F2")
        screen.wait_for("tambrel", row=1)
        screen.type("before")
        screen.wait_for("before", row=3)
        screen.caller.wait_for(b"You only have 2 minutes left", timeout=30)
        screen.wait_for("You only have 2 minutes left", row=1)
        lines = screen.wait_until(lambda lines: "tambrel" in lines[0]
                                  and lines[2].startswith("before"), "the chat repainted")
        self.assertTrue(lines[2].startswith("before"))
        screen.type(" after")
        screen.wait_for("before after", row=3)
        screen.keys("Escape")
        screen.wait_for(SCREEN_TEXT)
        screen.wait_for("time:2", row=25)
        screen.keys("F9")
        self.assertEqual(screen.exit_code(), 0)

    def test_a_shell_longer_than_the_time_left_ends_the_call(self):
        self.write("EXITINFO.BBS", exitinfo(name=b"Ann Caller", left=2, used=5))
        clock = SettableClock(self, "2026-06-01 12:00:05")
        env = self.door_environment(COMSPEC="/bin/sh", PS1="shell> ", **clock.environment)
        screen = self.on_screen(env=env)
        screen.caller.wait_for(FIELD)
        screen.keys("F3")
        screen.caller.wait_for(b"Please hold on")
        screen.wait_for("shell> ")
        clock.set("2026-06-01 12:04:05")  # four minutes in the shell
        screen.type("exit")
        screen.keys("Enter")
        screen.caller.wait_for(b"Time's up dude!")
        self.assertEqual(screen.exit_code(), 0)
        used, left = minutes(self.read("EXITINFO.BBS"))
        self.assertEqual(left, 0)
        self.assertGreaterEqual(used, 5 + 4)


if __name__ == "__main__":
    unittest.main()
