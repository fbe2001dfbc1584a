"""Nothing the caller sends runs a sysop command: every function-key and Alt
encoding of the common terminals, sent by the caller, to the line editor
and inside a chat. The sysop's screen is in tmux, so a status bar switch
would show there."""

import os
import stat
import unittest

from harness import FIELD, SysopTestCase, exitinfo, minutes, needs_faketime, needs_tmux


def caller_key_encodings():
    """F1-F12 and Alt-C/J/H (and their neighbours) as terminals send them."""
    esc = b"\x1b"
    keys = []
    # xterm and SyncTERM: F1-F4 as SS3, F5-F12 as CSI number ~.
    keys += [esc + b"O" + bytes([c]) for c in b"PQRS"]
    keys += [esc + b"[" + n + b"~" for n in (b"15", b"17", b"18", b"19", b"20", b"21", b"23", b"24")]
    # xterm with modifiers (Shift, Alt, Ctrl).
    for mod in (b"2", b"3", b"5"):
        keys += [esc + b"[1;" + mod + bytes([c]) for c in b"PQRS"]
        keys += [esc + b"[" + n + b";" + mod + b"~" for n in (b"15", b"17", b"21", b"24")]
    # VT220 and rxvt: F1-F5 as CSI 11~ to 15~; the Linux console's CSI [ A-E.
    keys += [esc + b"[" + n + b"~" for n in (b"11", b"12", b"13", b"14", b"25", b"26", b"28",
                                             b"29", b"31", b"32", b"33", b"34")]
    keys += [esc + b"[[" + bytes([c]) for c in b"ABCDE"]
    # ANSI-BBS terminals: SS3 t-x for F5-F10 (SyncTERM), SCO's CSI M-X.
    keys += [esc + b"O" + bytes([c]) for c in b"tuvlwx"]
    keys += [esc + b"[" + bytes([c]) for c in b"MNOPQRSTUVWX"]
    # Alt as ESC prefix, as the eighth bit, and as xterm's modifyOtherKeys.
    keys += [esc + bytes([c]) for c in b"cjhCJH"]
    keys += [bytes([c | 0x80]) for c in b"cjhCJH"]
    keys += [esc + b"[27;3;" + str(c).encode() + b"~" for c in b"cjh"]
    # A DOS terminal program's extended keys: NUL (or 0xE0) and the scan
    # code of F1-F10, F11, F12 and Alt-C/J/H.
    scans = list(range(0x3B, 0x45)) + [0x85, 0x86, 0x2E, 0x24, 0x23]
    keys += [b"\x00" + bytes([s]) for s in scans]
    keys += [b"\xe0" + bytes([s]) for s in scans]
    return keys


@needs_tmux
@needs_faketime
class CallerCannotRunSysopCommandsTest(SysopTestCase):
    def setUp(self):
        super().setUp()
        self.write("EXITINFO.BBS", exitinfo(name=b"Mallory", left=30, used=5))
        marker = self.path("shell-ran")
        shell = self.path("fake-shell")
        with open(shell, "w") as f:
            f.write(f"#!/bin/sh\necho ran >> '{marker}'\n")
        os.chmod(shell, stat.S_IRWXU)
        self.marker = marker
        # /T: only the time keys could move the minutes.
        self.screen = self.on_screen(["/T"], env=self.door_environment(COMSPEC=shell, SHELL=shell))
        self.caller = self.screen.caller
        self.caller.wait_for(FIELD)
        self.screen.wait_for("time:30", row=25)

    def assert_no_command_ran(self):
        self.assertFalse(os.path.exists(self.marker), "the caller started the shell")
        self.assertTrue(self.screen.running(), "the caller ended the door")
        lines = self.screen.lines()
        self.assertIn("time:30", lines[24], "the status bar changed")

    def test_keys_sent_to_the_line_editor(self):
        # In one piece, so no sequence is cut into a lone ESC, which would
        # end the input.
        self.caller.send(b"".join(caller_key_encodings()))
        self.caller.send(b"\xff\x00")  # a lone NUL at the end waits for nothing
        # A character typed after them is echoed once every key before it
        # has been taken.
        self.caller.pause()
        seen = self.caller.mark()
        self.caller.send(b"#")
        self.caller.wait_for(b"#", after=seen)
        self.assert_no_command_ran()
        self.assertNotIn(b"tambrel", bytes(self.caller.received))
        self.caller.send(b"\r")
        self.assertEqual(self.screen.exit_code(), 0)
        self.assertEqual(minutes(self.read("EXITINFO.BBS")), (5, 30))
        self.assertFalse(os.path.exists(self.marker))
        store = self.read("VIVAZU.DAT")
        self.assertTrue(store.endswith(b"\r\n") and store.count(b"\r\n") == 1, store)

    def test_keys_sent_during_a_chat(self):
        self.screen.keys("F2")
        self.screen.wait_for("tambrel", row=1)
        for key in caller_key_encodings():
            self.caller.send(key)
        self.caller.send(b"done")
        self.screen.wait_for("done")
        self.assert_no_command_ran()
        self.assertIn("tambrel", self.screen.lines()[0], "the chat ended")
        self.assertEqual(bytes(self.caller.received).count(b"tambrel internal chatter"), 1)
        self.screen.keys("Escape")
        self.screen.wait_for("tambrel", gone=True)
        self.screen.keys("F9")
        self.assertEqual(self.screen.exit_code(), 0)
        self.assertEqual(minutes(self.read("EXITINFO.BBS")), (5, 30))
        self.assertFalse(os.path.exists(self.marker))


if __name__ == "__main__":
    unittest.main()
