"""The caller's line as boards and callers use it: a stock telnet client
against the door behind socat, and lines that cannot carry a call."""

import os
import shlex
import subprocess
import shutil
import socket
import time
import unittest

from harness.network import free_loopback_port, wait_listening
from harness import (BUILD, FIELD, BoardTestCase, DoorTestCase, SysopTestCase, Tmux, door32_sys,
                     exitinfo, fake_clock, keep_typing, minutes, narrow_socket_pair,
                     needs_faketime, needs_tmux, socket_line, temporary_directory)

FIELD_ROW = 12  # the caller's input field, 60 characters from column 10
FIELD_COLUMN = 10
FIELD_LENGTH = 60


@needs_tmux
@unittest.skipUnless(shutil.which("socat") and shutil.which("telnet"), "needs socat and telnet")
class StockTelnetClientTest(SysopTestCase):
    """socat accepts one telnet connection and runs the door on it as
    descriptor 3 (FOSSIL_COM1=fd:3,telnet), so the door's own terminal in
    tmux is the sysop's mirror; the caller is Debian's telnet in another."""

    def start_call(self):
        port = free_loopback_port()
        env = self.door_environment(FOSSIL_COM1="fd:3,telnet", TERM="screen")
        self.rc_path = self.path("door.rc")
        door = ("exec env -i %s socat TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr "
                "EXEC:%s,fdin=3,fdout=3" % (
                    " ".join(shlex.quote(f"{k}={v}") for k, v in env.items()), port,
                    shlex.quote(self.murmel)))
        command = "cd %s && (%s); echo $? > %s.new && mv %s.new %s; sleep 600" % (
            shlex.quote(self.board), door, self.rc_path, self.rc_path, self.rc_path)
        self.mirror = Tmux("sh -c %s" % shlex.quote(command), 80, 25,
                           directory=temporary_directory(self, "mirror-"))
        self.addCleanup(self.mirror.close)
        wait_listening(self, port, "socat")
        self.caller = Tmux("telnet 127.0.0.1 %d" % port, 80, 25,
                           directory=temporary_directory(self, "caller-"))
        self.addCleanup(self.caller.close)

    def field(self, terminal):
        row = terminal.capture().split("\n")[FIELD_ROW - 1]
        return row[FIELD_COLUMN - 1:FIELD_COLUMN - 1 + FIELD_LENGTH].rstrip()

    def wait_for_field(self, terminal, text, what):
        screen, ok = terminal.wait_until(lambda _: self.field(terminal) == text)
        self.assertTrue(ok, f"{what}'s field never showed {text!r}:\n{screen}")

    def exit_code(self):
        deadline = time.monotonic() + 30
        while not os.path.exists(self.rc_path):
            self.assertLess(time.monotonic(), deadline, "the door did not end")
            time.sleep(0.05)
        with open(self.rc_path) as f:
            return int(f.read())

    def test_keys_reach_the_door_one_by_one_and_the_field_holds_sixty(self):
        self.write("VIVAZU.DAT", b"")
        self.start_call()
        screen, ok = self.mirror.wait_until(lambda s: "R U M O U R" in s)
        self.assertTrue(ok, screen)
        screen, ok = self.caller.wait_until(lambda s: "R U M O U R" in s)
        self.assertTrue(ok, screen)

        # Character mode: each key reaches the door (its mirror shows it)
        # without an Enter; in line mode nothing would arrive before one.
        typed = ""
        for key in "Tel":
            self.caller.type(key)
            typed += key
            self.wait_for_field(self.mirror, typed, "the mirror")
        # The caller sees the door's echo only, not a local one as well.
        self.wait_for_field(self.caller, typed, "the caller")

        text = ("Telnet one by one " + "0123456789" * 6)[:60]
        self.caller.type(text[len(typed):] + "XYZ")
        self.wait_for_field(self.mirror, text, "the mirror")
        self.wait_for_field(self.caller, text, "the caller")
        self.caller.keys("Enter")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(self.read("VIVAZU.DAT"), text.encode() + b"\r\n")


class UnusableLineTest(DoorTestCase):
    def test_a_line_that_cannot_carry_a_call_is_an_unusable_port(self):
        # Standard output and error are pipes the door can only write; 77 is
        # not open.
        cases = [
            ("fd:1", b"descriptor 1 is not open for both reading and writing"),
            # Standard error named as the line is no line either, so the
            # door's last words still go there.
            ("fd:2,telnet", b"descriptor 2 is not open for both reading and writing"),
            ("fd:77", b"Bad file descriptor"),
        ]
        for setting, reason in cases:
            code, _, err = self.run_door(env=self.environment(FOSSIL_COM1=setting))
            self.assertEqual(code, 8, setting)
            self.assertIn(b"FOSSIL driver not detected", err, setting)
            self.assertIn(b"COM1: " + setting.encode() + b": " + reason, err, setting)
        self.assertFalse(os.path.exists(self.path("VIVAZU.DAT")))


class LineOptionsTest(DoorTestCase):
    """The door on a socketpair with options on its line."""

    def start_with(self, options):
        board_end, caller = socket_line(self)
        env = self.environment(FOSSIL_COM1=f"fd:{board_end.fileno()}{options}")
        process = subprocess.Popen([self.murmel], cwd=self.board, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, pass_fds=(board_end.fileno(),),
                                   start_new_session=True)
        self.addCleanup(self._stop, process)
        return process, caller

    def type_into_the_field(self, options, typed):
        """The door on an empty store and a line with `options`; the caller
        types `typed` into the field and the door ends with exit code 0.
        Returns the caller."""
        self.write("VIVAZU.DAT", b"")
        process, caller = self.start_with(options)
        caller.wait_for(FIELD)
        caller.send(typed)
        code, _, err = self.finish(process)
        self.assertEqual(code, 0, err)
        return caller

    def test_the_caller_gets_utf8_and_the_store_keeps_cp437(self):
        self.write("VIVAZU.DAT", b"")
        process, caller = self.start_with(",utf8")
        caller.wait_for(FIELD)
        # The screen's frame arrives as UTF-8 box drawing, the escape
        # sequences as they are.
        shown = bytes(caller.received).decode("utf-8")
        self.assertIn("\u2554\u2550\u2550", shown)
        self.assertIn("\x1b[0;37m", shown)
        self.assertNotIn(b"\xc9\xcd", bytes(caller.received))
        caller.send("Caf\u00e9 \u20ac\u00fcber\r".encode())  # the euro sign has no CP437 byte
        code, _, err = self.finish(process)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read("VIVAZU.DAT"), b"Caf\x82 \x81ber\r\n")
        self.assertIn("Caf\u00e9 \u00fcber".encode(), bytes(caller.received))

    def test_utf8_keys_on_a_cp437_line_are_their_cp437_characters(self):
        # A board that turns the door's output into UTF-8 but passes the
        # caller's keys on: on the default CP437 line his UTF-8 is read as
        # the characters it spells, and a lone CP437 byte stays what it is.
        # On a utf8 line the line maps the UTF-8 itself, so the CP437 bytes
        # it gives (here a box-drawing character and a not sign, whose bytes
        # look like UTF-8) are taken as they are.
        cases = [
            ("", "Gr\u00fc\u00dfe caf\u00e9 ".encode() + b"\x82 \xb3\r",
             b"Gr\x81\xe1e caf\x82 \x82 \xb3\r\n", b"Gr\x81\xe1e caf\x82 \x82 \xb3"),
            (",utf8", "\u251c\u2310 caf\u00e9\r".encode(), b"\xc3\xa9 caf\x82\r\n",
             "\u251c\u2310 caf\u00e9".encode()),
        ]
        for options, typed, stored, echoed in cases:
            with self.subTest(options=options):
                caller = self.type_into_the_field(options, typed)
                self.assertEqual(self.read("VIVAZU.DAT"), stored)
                self.assertIn(echoed, bytes(caller.received))

    def test_a_byte_ff_and_a_telnet_nul_eat_no_key(self):
        # The keys after them all arrive; 0xFF (typed, U+00A0 on a UTF-8
        # line, IAC IAC on telnet) is a key the field does not take.
        cases = [
            ("", b"ab\xffcd\xff\r", b"abcd\r\n"),
            (",utf8", "ab\u00a0cd\r".encode(), b"abcd\r\n"),
            (",telnet", b"ab\xff\xffcd\x00e\x00\x00fg\r\x00", b"abcdefg\r\n"),
        ]
        for options, typed, stored in cases:
            with self.subTest(options=options):
                self.type_into_the_field(options, typed)
                self.assertEqual(self.read("VIVAZU.DAT"), stored)

    def test_a_subnegotiation_that_never_ends_lets_the_next_rumour_through(self):
        # IAC SB, then 256 bytes with no IAC SE: all of it is taken as the
        # subnegotiation, none of it as keys; what follows is typed again.
        self.type_into_the_field(",telnet", b"\xff\xfa" + b"\x18" + b"x" * 255 + b"Heard it here\r")
        self.assertEqual(self.read("VIVAZU.DAT"), b"Heard it here\r\n")


class Door32LineTest(DoorTestCase):
    def test_the_sysop_adds_utf8_to_the_line_door32_sys_hands_over(self):
        for name in ("DORINFO1.DEF", "EXITINFO.BBS"):
            os.remove(self.path(name))
        self.write("VIVAZU.DAT", b"")
        board_end, caller = socket_line(self)
        fd = board_end.fileno()
        self.write("DOOR32.SYS", door32_sys(comm_type=2, handle=fd))
        env = self.environment(FOSSIL_COM1="door32,utf8")
        del env["PROBOARD"]
        process = subprocess.Popen([self.murmel], cwd=self.board, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, pass_fds=(fd,), start_new_session=True)
        self.addCleanup(self._stop, process)
        caller.wait_for(FIELD)
        # The board's telnet line: UTF-8 out, no negotiation of the door's
        # own, telnet commands typed are no keys.
        self.assertIn("\u2554\u2550".encode(), bytes(caller.received))
        self.assertNotIn(b"\xff", bytes(caller.received))
        caller.send(b"\xff\xfb\x1fCaf\xc3\xa9\r")
        code, _, err = self.finish(process)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read("VIVAZU.DAT"), b"Caf\x82\r\n")


class PexhostWithoutCallerTest(BoardTestCase):
    def test_the_picker_plugin_runs_from_cron_on_no_line(self):
        pexhost = self.install("pexhost")
        self.write("VIVAZU.DAT", b"The only rumour\r\n")
        plugin = os.path.abspath(os.path.join(BUILD, "pex", "plugins", "VIVAZU.PEX"))
        result = self.run_program([pexhost, "--line", "none", "--system", self.board, plugin,
                                   "10", "22", "14", self.path("RUMOUR.ANS")],
                                  stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"")  # nothing for cron to mail
        self.assertIn(b"The only rumour", self.read("RUMOUR.ANS"))


@needs_faketime
class CallerWhoStopsReadingTest(DoorTestCase):
    """A caller who types but never reads: the door's echoes fill the
    connection. The clock runs ten times as fast."""

    def call(self, setting_options, left):
        self.write("VIVAZU.DAT", b"")
        self.write("EXITINFO.BBS", exitinfo(used=5, left=left))
        # A narrow connection, so a few thousand echoes fill it.
        door_end, caller = narrow_socket_pair(self)
        env = self.environment(FOSSIL_COM1=f"fd:{door_end.fileno()}{setting_options}",
                               **fake_clock("2026-12-31 08:00:00", 10))
        process = subprocess.Popen([self.murmel], cwd=self.board, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, pass_fds=(door_end.fileno(),),
                                   start_new_session=True)
        self.addCleanup(self._stop, process)
        door_end.close()

        keep_typing(caller, b"ab\x08\x08" * 64, process)
        started = time.monotonic()
        _, err = process.communicate(timeout=120)
        return process.returncode, err.decode("utf-8", "replace"), time.monotonic() - started

    def test_output_stuck_for_a_minute_is_a_lost_carrier(self):
        code, err, took = self.call("", left=30)
        self.assertEqual(code, 1, err)
        self.assertIn("CARRIER LOST!", err)
        # 60 seconds of the door's clock are 6 real ones; the time limit
        # (30 minutes: 3 real ones) was not what ended it.
        self.assertLess(took, 60)
        used, left = minutes(self.read("EXITINFO.BBS"))
        self.assertEqual(used + left, 35)
        self.assertEqual(self.read("VIVAZU.DAT"), b"")

    def test_the_time_limit_runs_while_output_is_stuck(self):
        # Output never counts as stuck: the time limit ends the call.
        code, err, took = self.call(",stall=0", left=1)
        self.assertEqual(code, 0, err)
        self.assertNotIn("CARRIER LOST!", err)
        self.assertLess(took, 60)
        used, left = minutes(self.read("EXITINFO.BBS"))
        self.assertEqual(left, 0)


class PexhostCallerWhoStopsReadingTest(BoardTestCase):
    def test_the_plugin_ends_when_output_stalls_while_keys_keep_coming(self):
        # Keys come without a gap, so the line input never waits for one and
        # never asks for the carrier: the stall must end the input itself.
        pexhost = self.install("pexhost")
        self.write("MURMEL.ANS", b"\x1b[2JWhat have you heard?\r\n")
        plugin = os.path.abspath(os.path.join(BUILD, "pex", "plugins", "MURMEL.PEX"))
        host_end, caller = narrow_socket_pair(self)
        process = subprocess.Popen(
            [pexhost, "--line", f"fd:{host_end.fileno()},stall=2", "--system", self.board,
             "--param", "x=1", "--param", "y=2", "--param", "col=7", "--param", "len=40",
             plugin], cwd=self.board, pass_fds=(host_end.fileno(),), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self._stop, process)
        host_end.close()
        started = time.monotonic()
        typist = keep_typing(caller, b"ab\x08\x08" * 64, process)
        _, err = process.communicate(timeout=60)
        typist.join(5)
        self.assertEqual(process.returncode, 1, err)
        self.assertLess(time.monotonic() - started, 30)
        self.assertFalse(os.path.exists(self.path("VIVAZU.DAT")))

    @staticmethod
    def _stop(process):
        if process.poll() is None:
            process.kill()
        process.communicate()


if __name__ == "__main__":
    unittest.main()
