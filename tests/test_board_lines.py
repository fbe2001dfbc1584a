"""The door run the way the Linux boards run it, with each drop file exactly
as the board writes it. ENiGMA½ runs every door on a pseudo-terminal with
the caller on its standard input and output, writes a lower-case door32.sys
with comm type 2 and handle -1 (or DOOR.SYS, or DORINFO1.DEF alone) and
gives the door only its own settings. Synchronet puts SBBSNODE, SBBSCTRL,
SBBSNNUM, TERM=pc3 and a PATH in the door's environment and writes the drop
files into its node's directory: for a door whose I/O it intercepts (a
pseudo-terminal) DOOR32.SYS says comm type 0 and handle -1; otherwise it
hands the socket over. Each way the caller's rumour is stored, and the
caller's line never gets the sysop's screen."""

import os
import signal
import time
import unittest

from harness import (FIELD, LOG_VARIABLE, DoorTestCase, PtyProgram, door32_sys, door_sys,
                     dorinfo1, exitinfo, minutes)

# What ncurses sends a terminal it takes as the sysop's screen: the
# alternate screen, and the keypad's application mode.
SCREEN_SET_UP = (b"\x1b[?1049", b"\x1b[?1h")

ENIGMA_DOOR32 = door32_sys(comm_type=2, handle=-1, left=546)
# DORINFO1.DEF as ENiGMA½ writes it: COM1, the rate alone, the caller's
# real name split at its first blank.
ENIGMA_DORINFO = dorinfo1(b"Enigma Board", b"Sy", b"Sop", b"COM1", b"38400", b"0", b"Ann",
                          b"Caller", b"Lakeside", b"1", b"30", b"546", b"-1")
# The classic thirteen lines, as Synchronet's RA and DORINFO types write them.
CLASSIC_DORINFO = dorinfo1(b"SYNC BOARD", b"SY", b"SOP", b"COM1", b"38400 BAUD,N,8,1", b"0",
                           b"ANN", b"CALLER", b"LAKESIDE", b"1", b"30", b"60", b"-1")
# Synchronet's DOOR32.SYS for a door whose I/O it intercepts: comm type,
# handle, rate, board name, user number, name, alias, level, minutes, ANSI
# flag and node, each on its own line.
SYNCHRONET_DOOR32 = door32_sys(comm_type=0, handle=-1, security=50, left=60)


class BoardLineTest(DoorTestCase):
    def setUp(self):
        super().setUp()
        for name in ("EXITINFO.BBS", "DORINFO1.DEF"):
            os.remove(self.path(name))
        self.node = self.path("node1")
        os.mkdir(self.node)
        self.write("VIVAZU.DAT", b"")

    def board_environment(self, board, **settings):
        """Only the door's settings (ENiGMA½'s `env:`), or what Synchronet
        gives a door besides them."""
        env = {LOG_VARIABLE: self.log_path, "RUMOUR_RUN": self.run_directory, **settings}
        if board == "Synchronet":
            env.update(SBBSNODE=self.node + "/", SBBSCTRL=self.path("ctrl") + "/", SBBSNNUM="1",
                       TERM="pc3", PATH="/usr/local/bin:/usr/bin:/bin")
        return env

    def drop(self, files, directory):
        for name, data in files:
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)

    def on_pty(self, env, args=()):
        """The door on a pseudo-terminal whose master the test holds, its
        session leader, the caller on its standard input and output."""
        program = PtyProgram([self.murmel, *args], cwd=self.board, env=env, rows=25, columns=80)
        self.addCleanup(program.close)
        return program, program.wait

    def on_socket(self, env, args, door32):
        """Synchronet's other way: the socket handed over in DOOR32.SYS (comm
        type 2, with what `door32` adds) in the node's directory, standard
        streams on /dev/null."""
        process, caller = self.start_daemon(args, env, directory=self.node, **door32)
        self.board_end.close()
        return caller, lambda: process.wait(timeout=30)

    def test_each_boards_drop_file_stores_the_rumour(self):
        cases = [
            # (case, board, the drop files in the node's directory (for the
            # socket what its DOOR32.SYS says besides the handle), the
            # door's settings, the caller on "pty" or "socket")
            ("ENiGMA door32.sys", "ENiGMA", [("door32.sys", ENIGMA_DOOR32)], {}, "pty"),
            ("ENiGMA door32.sys, door32,utf8", "ENiGMA", [("door32.sys", ENIGMA_DOOR32)],
             {"FOSSIL_COM1": "door32,utf8"}, "pty"),
            ("ENiGMA DORINFO1.DEF alone", "ENiGMA", [("DORINFO1.DEF", ENIGMA_DORINFO)],
             {"FOSSIL_COM1": "stdio"}, "pty"),
            ("ENiGMA DOOR.SYS", "ENiGMA", [("DOOR.SYS", door_sys(port=b"COM1:", left=256))],
             {"FOSSIL_COM1": "stdio"}, "pty"),
            ("Synchronet intercepted DOOR32.SYS", "Synchronet",
             [("DOOR32.SYS", SYNCHRONET_DOOR32)], {}, "pty"),
            ("Synchronet intercepted DOOR32.SYS, FOSSIL_COM1=stdio", "Synchronet",
             [("DOOR32.SYS", SYNCHRONET_DOOR32)], {"FOSSIL_COM1": "stdio"}, "pty"),
            # With ncurses-term the board's TERM is known: still no sysop's
            # screen on the caller's line.
            ("Synchronet intercepted DOOR32.SYS, a known TERM", "Synchronet",
             [("DOOR32.SYS", SYNCHRONET_DOOR32)], {"TERM": "xterm"}, "pty"),
            ("Synchronet intercepted DOOR.SYS", "Synchronet",
             [("DOOR.SYS", door_sys(port=b"COM1:", left=60))], {}, "pty"),
            ("Synchronet RA type", "Synchronet",
             [("EXITINFO.BBS", exitinfo()), ("DORINFO1.DEF", CLASSIC_DORINFO)], {}, "pty"),
            ("Synchronet DORINFO type", "Synchronet", [("DORINFO1.DEF", CLASSIC_DORINFO)], {},
             "pty"),
            ("Synchronet socket DOOR32.SYS", "Synchronet", {"comm_type": 2, "left": 60}, {},
             "socket"),
        ]
        for name, board, files, settings, line in cases:
            with self.subTest(name):
                self.write("VIVAZU.DAT", b"")
                for leftover in os.listdir(self.node):
                    os.remove(os.path.join(self.node, leftover))
                env = self.board_environment(board, **settings)
                # ENiGMA½ starts the door in its own directory with the drop
                # files named; Synchronet's come from SBBSNODE, or /D:%n.
                args = ["/D:" + self.node + "/"] if board == "ENiGMA" or line == "socket" else []
                if line == "socket":
                    caller, wait = self.on_socket(env, args, files)
                else:
                    self.drop(files, self.node)
                    self.backdate_record(self.node)
                    caller, wait = self.on_pty(env, args)
                caller.wait_for(FIELD)
                caller.send(b"Heard it from a board\r")
                code = wait()
                self.assertEqual(code, 0, bytes(caller.received[-300:]))
                self.assertEqual(self.read("VIVAZU.DAT"), b"Heard it from a board\r\n")
                for sequence in SCREEN_SET_UP:
                    self.assertNotIn(sequence, bytes(caller.received))
                # Synchronet keeps its own log and who-is-on list.
                self.assertFalse([entry for entry in os.listdir(self.board)
                                  if entry.endswith(".log")])
                self.assertFalse([entry for entry in os.listdir(self.node)
                                  if entry.startswith("USERDOES")])
                record = os.path.join(self.node, "EXITINFO.BBS")
                if os.path.exists(record):
                    # Written back, as under any board that writes one.
                    self.assertGreater(os.stat(record).st_mtime, time.time() - 500)
                    with open(record, "rb") as f:
                        self.assertEqual(minutes(f.read())[1] <= 30, True)

    def test_a_stale_exitinfo_beside_a_newer_door32_sys_is_ignored(self):
        # An RA-type door ran on the node an hour ago; now Synchronet wrote
        # DOOR32.SYS only, for another caller.
        earlier = exitinfo(name=b"Earlier Caller")
        self.drop([("EXITINFO.BBS", earlier), ("DORINFO1.DEF", CLASSIC_DORINFO)], self.node)
        hour_ago = time.time() - 3600
        for name in ("EXITINFO.BBS", "DORINFO1.DEF"):
            os.utime(os.path.join(self.node, name), (hour_ago, hour_ago))
        self.drop([("DOOR32.SYS", door32_sys(comm_type=0, handle=-1, name=b"Bo Now"))],
                  self.node)
        program, wait = self.on_pty(self.board_environment("Synchronet"))
        program.wait_for(FIELD)
        program.send(b"fresh news\r")
        self.assertEqual(wait(), 0, bytes(program.received[-300:]))
        self.assertEqual(self.read("VIVAZU.DAT"), b"fresh news\r\n")
        self.assertLogged("ignored a drop file left over from an earlier call: "
                          f"{self.node}/EXITINFO.BBS is 3600 s older than {self.node}/DOOR32.SYS")
        # The earlier caller's record is not touched.
        with open(os.path.join(self.node, "EXITINFO.BBS"), "rb") as f:
            self.assertEqual(f.read(), earlier)
        self.assertLess(os.stat(os.path.join(self.node, "EXITINFO.BBS")).st_mtime, hour_ago + 1)

    def test_the_callers_hang_up_on_the_intercepted_line_ends_the_call(self):
        self.drop([("DOOR32.SYS", SYNCHRONET_DOOR32)], self.node)
        program, wait = self.on_pty(self.board_environment("Synchronet"))
        program.wait_for(FIELD)
        program.send(b"half a rum")
        program.hang_up()
        self.assertEqual(wait(), 1)
        self.assertEqual(self.read("VIVAZU.DAT"), b"")
        self.assertLogged("CARRIER LOST!")

    def test_the_sysop_at_his_own_terminal_gets_the_local_call(self):
        # No board's environment: DOOR32.SYS's comm type 0 is a local call,
        # the terminal the sysop's screen and keyboard.
        self.drop([("DOOR32.SYS", SYNCHRONET_DOOR32)], self.node)
        env = {LOG_VARIABLE: self.log_path, "RUMOUR_RUN": self.run_directory, "TERM": "xterm"}
        program, wait = self.on_pty(env, ["/D:" + self.node + "/"])
        self.wait_listening(1)
        code, lines = self.nodes(env)
        self.assertEqual(code, 0)
        self.assertTrue(any("local" in line for line in lines[1:]), lines)
        # The sysop's screen: ncurses has the terminal.
        program.wait_for(SCREEN_SET_UP[0])
        program.wait_for(b"Ann Caller")
        program.send(b"typed at the console\r")
        self.assertEqual(wait(), 0, bytes(program.received[-300:]))
        self.assertEqual(self.read("VIVAZU.DAT"), b"typed at the console\r\n")

    def test_an_unknown_term_runs_headless_and_says_so(self):
        # The sysop's own terminal, a TERM that terminfo does not know (pc3
        # without ncurses-term): the door runs without a screen, says why,
        # and can be attached to.
        self.drop([("DOOR32.SYS", SYNCHRONET_DOOR32)], self.node)
        env = {LOG_VARIABLE: self.log_path, "RUMOUR_RUN": self.run_directory,
               "TERM": "no-such-terminal"}
        program, wait = self.on_pty(env, ["/D:" + self.node + "/"])
        self.wait_listening(1)
        self.assertLogged("TERM=no-such-terminal is a terminal type terminfo does not know",
                          "the door runs headless")
        os.kill(program.pid, signal.SIGTERM)
        self.assertEqual(wait(), 0)
        for sequence in SCREEN_SET_UP:
            self.assertNotIn(sequence, bytes(program.received))


if __name__ == "__main__":
    unittest.main()
