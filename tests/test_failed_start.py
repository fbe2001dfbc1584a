"""A door that cannot start tells the caller why, on every kind of line:
one plain line of code page 437, the same text as the sysop's, and the exit
code of that end; the error log has the detail. Until the door knows its
caller's line it sends no terminal set-up to any terminal."""

import os
import shutil
import unittest

from harness import (LOG_VARIABLE, DoorTestCase, PtyProgram, door32_sys, door_sys, dorinfo1,
                     exitinfo, read_only)


class FailedStartTest(DoorTestCase):
    def drop_files(self, *files):
        for name in ("EXITINFO.BBS", "DORINFO1.DEF", "DOOR32.SYS", "DOOR.SYS"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        for name, data in files:
            self.write(name, data)

    def on_socket(self, env):
        """The board hands the door its socket in DOOR32.SYS; returns the
        caller and a function that waits for the door's exit code."""
        self.drop_files()
        process, caller = self.start_daemon(env=env)
        self.board_end.close()
        return caller, lambda: process.wait(timeout=30)

    def on_pty(self, env, files, read_only_file=None):
        """The board runs the door on a pseudo-terminal whose master the test
        holds, the caller on its standard input and output; the drop file
        `read_only_file` is one the door may not write."""
        self.drop_files(*files)
        prefix = read_only(self.path(read_only_file)) if read_only_file else []
        if prefix:
            prefix[0] = shutil.which(prefix[0])
        program = PtyProgram([*prefix, self.murmel], cwd=self.board, env=env, rows=25,
                             columns=80)
        self.addCleanup(program.close)
        return program, program.wait

    def test_the_caller_gets_one_plain_line_and_the_exit_code_stays(self):
        bare = {LOG_VARIABLE: self.log_path, "RUMOUR_RUN": self.run_directory}
        door_sys_file = ("DOOR.SYS", door_sys(port=b"COM1:"))
        exit_info = ("EXITINFO.BBS", exitinfo())
        dorinfo = ("DORINFO1.DEF", dorinfo1())
        control = self.path("VIVAZU.CTL")
        cases = [
            # (name, how the door is run, what is wrong, code, the line, logged)
            ("socket, no control file", lambda: self.on_socket(self.environment()),
             "no control", 1, b"\r\n \xfe VIVAZU.CTL not found\r\n", control),
            ("pty, no control file",
             lambda: self.on_pty(dict(bare, FOSSIL_COM1="stdio"), [door_sys_file]),
             "no control", 1, b"\r\n \xfe VIVAZU.CTL not found\r\n", control),
            # As ENiGMA½ runs a door: door32.sys without a handle, the caller
            # on the pseudo-terminal, a TERM the sysop's screen could use.
            ("pty, door32.sys without a handle, no control file",
             lambda: self.on_pty(dict(bare, TERM="xterm"),
                                 [("door32.sys", door32_sys(comm_type=2, handle=-1))]),
             "no control", 1, b"\r\n \xfe VIVAZU.CTL not found\r\n", control),
            ("UTF-8 pty, no control file",
             lambda: self.on_pty(dict(bare, FOSSIL_COM1="stdio,utf8"), [door_sys_file]),
             "no control", 1, "\r\n \u25a0 VIVAZU.CTL not found\r\n".encode(), control),
            # The drop files name the port, then the record cannot be
            # written back: the line is known though not open yet.
            ("pty, EXITINFO.BBS not writable",
             lambda: self.on_pty(dict(bare, FOSSIL_COM1="stdio", PROBOARD=self.bbs),
                                 [dorinfo, exit_info], "EXITINFO.BBS"),
             None, 7, b"\r\n \xfe EXITINFO.BBS NOT FOUND!\r\n", "EXITINFO.BBS"),
            ("Synchronet's pty, EXITINFO.BBS not writable",
             lambda: self.on_pty(dict(bare, SBBSNODE=self.board + "/", SBBSCTRL=self.board,
                                      SBBSNNUM="1", TERM="pc3"),
                                 [dorinfo, exit_info], "EXITINFO.BBS"),
             None, 7, b"\r\n \xfe EXITINFO.BBS NOT FOUND!\r\n", "EXITINFO.BBS"),
            ("pty, EXITINFO.BBS and no board named",
             lambda: self.on_pty(dict(bare, FOSSIL_COM1="stdio"),
                                 [exit_info, ("DORINFO1.DEF", b"B\r\nS\r\nN\r\nCOM1\r\n")]),
             "no board", 2, b"\r\n \xfe No BBS system detected\r\n", "none of RA, PB"),
        ]
        for name, start, wrong, code, line, logged in cases:
            with self.subTest(name):
                self.write("VIVAZU.CTL", b"10\r\n12\r\n14\r\n60\r\n")
                if wrong == "no control":
                    os.remove(control)
                caller, wait = start()
                self.assertEqual(wait(), code)
                caller.wait_for(line)
                # That line and nothing else: no screen, no colour, no
                # terminal set-up sequence.
                self.assertEqual(bytes(caller.received), line)
                self.assertLogged(logged, f"(exit code {code})")

    def test_a_terminal_that_may_be_the_callers_gets_no_set_up_before_the_line_is_known(self):
        # The board runs the door on its pseudo-terminal and the door cannot
        # open the line it is given: nothing but plain text reaches that
        # terminal, which may well be the caller's.
        self.drop_files(("DOOR.SYS", door_sys(port=b"COM1:")))
        env = {LOG_VARIABLE: self.log_path, "RUMOUR_RUN": self.run_directory,
               "FOSSIL_COM1": "fd:77", "TERM": "xterm"}
        program = PtyProgram([self.murmel], cwd=self.board, env=env, rows=25, columns=80)
        self.addCleanup(program.close)
        self.assertEqual(program.wait(), 8)
        program.wait_for("FOSSIL driver not detected".encode())
        self.assertNotIn(b"\x1b", bytes(program.received))
        self.assertLogged("fd:77", "Bad file descriptor")


if __name__ == "__main__":
    unittest.main()
