"""The door end to end, as a board runs it for a caller on a socket."""

import os
import re
import struct
import threading
import unittest

from harness import EXITINFO, DoorTestCase, exitinfo, EXITINFO_SIZE

CLEAR = b"\x1b[0;37m\x1b[40m\x1b[2J"
FIELD = b"\x1b[12;10H\x1b[1;33;40m"


def wipes():
    """The four close-down wipes of a 25-line screen."""
    def clear(row):
        return b"\x1b[%d;1H\x1b[K" % row
    variants = [
        b"".join(clear(r) for r in range(24, 0, -1)),
        b"".join(clear(r) for r in range(1, 25)),
        b"".join(clear(12 + i) + clear(12 - i) for i in range(13)),
        b"".join(clear(d) + clear(25 - d) for d in range(1, 13)),
    ]
    return [b"\x1b[0;37m" + v + CLEAR for v in variants]


class RumourCallTest(DoorTestCase):
    def call(self, keys, args=(), env=None):
        """A whole call: the caller waits for the input field, types `keys`,
        and the door ends. Returns (exit code, bytes the caller received)."""
        process, caller = self.start(args, env)
        caller.wait_for(FIELD)
        caller.send(keys)
        code, _, err = self.finish(process)
        self.board_end.close()  # the board hangs up too: the caller sees the end
        caller.thread.join(10)
        return code, bytes(caller.received), err

    def test_a_caller_adds_a_rumour(self):
        self.write("VIVAZU.DAT", b"old one\r\n")
        code, received, _ = self.call(b"Hello board\r")
        self.assertEqual(code, 0)
        self.assertEqual(self.read("VIVAZU.DAT"), b"old one\r\nHello board\r\n")

        opening = CLEAR + self.screen[:self.screen.index(b"\x1a")] + FIELD
        self.assertTrue(received.startswith(opening + b"Hello board"), received[:200])
        self.assertIn(received[len(opening) + len(b"Hello board"):], wipes())

        # The record goes back whole; only the minutes may have moved.
        before, after = exitinfo(), self.read("EXITINFO.BBS")
        self.assertEqual(len(after), EXITINFO_SIZE)
        for offset, (a, b) in enumerate(zip(before, after)):
            if a != b:
                self.assertIn(offset, EXITINFO.TIME_BYTES)

        with open(os.path.join(self.bbs, "USERDOES.1"), "rb") as f:
            self.assertEqual(f.read(), b"Spreading some rumour\r\n")
        self.assertRegex(self.read("proboard.log"),
                         rb"^\d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d\d "
                         rb"\d\d:\d\d:\d\d spreading some rumour\r\n$")

    def test_escape_ends_the_input_and_keeps_the_text(self):
        code, _, _ = self.call(b"kept anyway\x1b")
        self.assertEqual(code, 0)
        self.assertEqual(self.read("VIVAZU.DAT"), b"kept anyway\r\n")

    def test_enter_at_once_adds_nothing(self):
        code, _, _ = self.call(b"\r")
        self.assertEqual(code, 0)
        self.assertFalse(os.path.exists(self.path("VIVAZU.DAT")))
        self.assertEqual(len(self.read("EXITINFO.BBS")), EXITINFO_SIZE)

    def test_editing_keys(self):
        cases = [
            (b"abc\x08\x08x\r", b"ax\r\n"),              # backspace removes the last character
            (b"\x08\x08ok\r", b"ok\r\n"),                # backspace on an empty line does nothing
            (b"up\x1b[Aand\x00Hdown\r", b"upanddown\r\n"),  # cursor keys are ignored
            (b"no\x1az\r", b"noz\r\n"),                   # a Ctrl-Z never reaches the store
            (b"abc\x7f\x7fx\r", b"ax\r\n"),              # DEL, as most terminals send it
            (b"a\tb\x07c\nd\x01e\x1f\x0bf\x82\r", b"abcdef\x82\r\n"),  # only text is stored
            (b"F1\x1bOPF5\x1b[15~up\x1b[1;5A.\r", b"F1F5up.\r\n"),  # whole sequences
        ]
        for keys, stored in cases:
            if os.path.exists(self.path("VIVAZU.DAT")):
                os.remove(self.path("VIVAZU.DAT"))
            code, _, _ = self.call(keys)
            self.assertEqual((code, self.read("VIVAZU.DAT")), (0, stored), keys)

    def test_field_length_from_the_control_file(self):
        cases = [
            (b"10\r\n12\r\n14\r\n5\r\n", b"12345678\r", b"12345"),
            (b"10 col\r\n\r\n12 row\r\n14 colour\r\n300 modulo 256\r\n", b"x" * 60 + b"\r",
             b"x" * 44),
        ]
        for control, keys, stored in cases:
            self.write("VIVAZU.CTL", control)
            if os.path.exists(self.path("VIVAZU.DAT")):
                os.remove(self.path("VIVAZU.DAT"))
            code, received, _ = self.call(keys)
            self.assertEqual((code, self.read("VIVAZU.DAT")), (0, stored + b"\r\n"), control)
            # Keys beyond the length are neither stored nor echoed.
            self.assertNotIn(stored + keys[len(stored):len(stored) + 1], received)

    def test_keys_typed_ahead_stay_for_the_board(self):
        process, caller = self.start()
        caller.wait_for(FIELD)
        caller.send(b"typed\rAHEAD")
        self.assertEqual(self.finish(process)[0], 0)
        self.assertEqual(self.read("VIVAZU.DAT"), b"typed\r\n")
        self.board_end.setblocking(False)
        self.assertEqual(self.board_end.recv(100), b"AHEAD")

    def test_a_store_ending_in_ctrl_z(self):
        self.write("VIVAZU.DAT", b"one\r\n\x1a")
        code, _, _ = self.call(b"two\r")
        self.assertEqual((code, self.read("VIVAZU.DAT")), (0, b"one\r\ntwo\r\n"))

    def test_a_short_exitinfo_is_read_as_far_as_it_goes(self):
        self.write("EXITINFO.BBS", exitinfo(size=1000))
        code, _, _ = self.call(b"short record\r")
        self.assertEqual(code, 0)
        after = self.read("EXITINFO.BBS")
        self.assertEqual(len(after), EXITINFO_SIZE)
        self.assertEqual(after[EXITINFO.NAME:EXITINFO.NAME + 11], b"\x0aAnn Caller")
        # Beyond the short record nothing is made up before the time fields.
        self.assertEqual(after[1000:EXITINFO.MINUTES_LEFT], bytes(EXITINFO.MINUTES_LEFT - 1000))
        self.assertEqual(self.read("VIVAZU.DAT"), b"short record\r\n")

    def test_two_nodes_at_once_lose_no_rumour(self):
        self.write("DORINFO2.DEF", b"BOARD\r\nSYSOP\r\nNAME\r\nCOM1\r\n")
        first, caller1 = self.start(["1"])
        second, caller2 = self.start(["2"])
        caller1.wait_for(FIELD)
        caller2.wait_for(FIELD)
        caller1.send(b"from node one\r")
        caller2.send(b"from node two\r")
        self.assertEqual(self.finish(first)[0], 0)
        self.assertEqual(self.finish(second)[0], 0)
        lines = sorted(self.read("VIVAZU.DAT").split(b"\r\n"))
        self.assertEqual(lines, [b"", b"from node one", b"from node two"])


class StartupFailureTest(DoorTestCase):
    def test_failures_end_with_their_message_and_code(self):
        cases = [
            (["/P:5"], {}, b"INVALID COMPORT", 8),
            (["/N:300"], {}, b"INVALID NODE NUMBER!", 8),
            (["/N:-1"], {}, b"INVALID NODE NUMBER!", 8),
            (["3"], {}, b"ERROR READING DORINFO3.DEF", 7),
            (["/P:1", "/D:nowhere"], {}, b"EXITINFO.BBS NOT FOUND!", 7),
            ([], {"FOSSIL_COM1": "/nonexistent/tty"}, b"FOSSIL driver not detected", 8),
        ]
        for args, extra, message, code in cases:
            result = self.run_door(args, self.environment(**extra))
            self.assertEqual(result[0], code, args)
            self.assertIn(message, result[2], args)
        self.assertFalse(os.path.exists(self.path("VIVAZU.DAT")))

    def test_no_board_detected(self):
        env = self.environment()
        del env["PROBOARD"]
        process, caller = self.start([], env)
        code, _, err = self.finish(process)
        self.assertEqual(code, 2)
        self.assertIn(b"No BBS system detected", err)

    def test_missing_control_file(self):
        os.remove(self.path("VIVAZU.CTL"))
        process, caller = self.start()
        code, _, err = self.finish(process)
        self.assertEqual(code, 1)
        self.assertIn(b"VIVAZU.CTL not found", err)
        self.assertFalse(os.path.exists(self.path("VIVAZU.DAT")))
        # The log and activity lines were written before the control file.
        self.assertTrue(os.path.exists(os.path.join(self.bbs, "USERDOES.1")))

    def test_activity_file_in_a_missing_directory_is_reported(self):
        env = self.environment(PROBOARD=self.path("no", "such", "dir"))
        process, caller = self.start([], env)
        code, _, err = self.finish(process)
        self.assertEqual(code, 1)
        self.assertIn(b"DOS Error (Path not found)", err)
        self.assertIn(b"Code = #3", err)

    def test_help_screen_ends_at_once(self):
        os.remove(self.path("EXITINFO.BBS"))  # never read: the help screen comes first
        for first in ("?", "-?", "/?"):
            code, _, err = self.run_door([first])
            self.assertEqual(code, 0, first)
            # Without a terminal the help goes to standard error, once.
            self.assertEqual(err.count("Usage   : murmel [options]".encode()), 1, first)


if __name__ == "__main__":
    unittest.main()
