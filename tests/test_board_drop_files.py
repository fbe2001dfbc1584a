"""The door started the way today's Linux boards start it: with a DOOR32.SYS
and the caller's socket handed over as an inherited descriptor, or with a
DOOR.SYS, no EXITINFO.BBS and no board variable."""

import os
import shutil
import subprocess
import unittest

from harness import (EXITINFO, FIELD, SOURCE, DoorTestCase, SysopTestCase, door32_sys, door_sys,
                     exitinfo, fake_clock, needs_faketime, needs_tmux, socket_line)

CLEAR = b"\x1b[0;37m\x1b[40m\x1b[2J"
# A descriptor number no test process has open.
CLOSED_FD = 250


class BoardDropFileTest(DoorTestCase):
    def setUp(self):
        super().setUp()
        for name in ("DORINFO1.DEF", "EXITINFO.BBS"):
            os.remove(self.path(name))

    def bare_environment(self, **extra):
        """No board variable, no line setting."""
        env = self.environment(**extra)
        del env["PROBOARD"]
        return env

    def clean_board(self):
        """Removes what one call of a table left behind."""
        for name in os.listdir(self.board):
            if name not in ("murmel", "VIVAZU.CTL", "MURMEL.ANS", "bbs"):
                os.remove(self.path(name))
        for name in os.listdir(self.bbs):
            os.remove(os.path.join(self.bbs, name))

    def start_call(self, drop_name, drop_file, env, args=(), handle_line=True):
        """Starts the door with `drop_file` as the board's only drop file.
        With `handle_line` the caller's socket goes to the door as an
        inherited descriptor whose number `drop_file` (a function of it)
        names; otherwise FOSSIL_COM1 names it. Returns (process, caller, the
        door's end of the line)."""
        program_end, caller = socket_line(self)
        fd = program_end.fileno()
        self.write(drop_name, drop_file(fd))
        if not handle_line:
            env = dict(env, FOSSIL_COM1=f"fd:{fd}")
        process = subprocess.Popen([self.murmel, *args], cwd=self.board, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, pass_fds=(fd,),
                                   start_new_session=True)
        self.addCleanup(self._stop, process)
        return process, caller, program_end

    def call(self, drop_name, drop_file, env, args=(), handle_line=True, typed=b"Hello board\r"):
        """A whole call (start_call): the caller waits for the input field
        and types `typed`. Returns (exit code, received, standard error)."""
        process, caller, program_end = self.start_call(drop_name, drop_file, env, args,
                                                       handle_line)
        caller.wait_for(FIELD)
        caller.send(typed)
        code, _, err = self.finish(process)
        program_end.close()  # the board hangs up too: the caller sees the end
        caller.thread.join(10)
        return code, bytes(caller.received), err

    def assert_call_stored(self, code, received, err, drop_name, drop_bytes):
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read("VIVAZU.DAT"), b"Hello board\r\n")
        opening = CLEAR + self.screen[:self.screen.index(b"\x1a")] + FIELD
        self.assertTrue(received.startswith(opening + b"Hello board"), received[:200])
        # Nothing written into the board's files, no record made.
        self.assertEqual(self.read(drop_name), drop_bytes)
        self.assertFalse(os.path.exists(self.path("EXITINFO.BBS")))

    def test_a_call_from_door32_sys_on_the_handed_over_socket(self):
        cases = [
            # file name, comm type, line ends, typed by the caller
            ("DOOR32.SYS", 2, b"\r\n", b"\xff\xfb\x01Hello board\xff\xfd\x03\r"),
            ("door32.sys", 2, b"\n", b"Hello \xff\xfa\x18\x00xterm\xff\xf0board\r"),
            ("Door32.Sys", 1, b"\n", b"Hello board\r"),
        ]
        for name, comm_type, end, typed in cases:
            with self.subTest(name=name, comm_type=comm_type):
                self.clean_board()
                files = {}

                def drop_file(fd):
                    files[name] = door32_sys(comm_type=comm_type, handle=fd, end=end)
                    return files[name]

                code, received, err = self.call(name, drop_file, self.bare_environment(),
                                                typed=typed)
                self.assert_call_stored(code, received, err, name, files[name])
                if comm_type == 2:
                    # The board has negotiated already: the door sends no
                    # telnet command of its own.
                    self.assertNotIn(b"\xff", received)
                # No board variable: no activity file, no board log.
                self.assertEqual(os.listdir(self.bbs), [])
                self.assertEqual([n for n in os.listdir(self.board) if n.endswith(".log")], [])

    def test_a_call_from_door_sys(self):
        with open(os.path.join(SOURCE, "examples", "board", "DOOR.SYS"), "rb") as f:
            sample = f.read()
        cases = [
            ("DOOR.SYS", sample),  # the sample board's, 52 lines, CR LF
            ("door.sys", door_sys(count=31, end=b"\n")),
        ]
        for name, content in cases:
            with self.subTest(name=name):
                self.clean_board()
                code, received, err = self.call(name, lambda fd: content,
                                                self.bare_environment(), handle_line=False)
                self.assert_call_stored(code, received, err, name, content)
                self.assertEqual(os.listdir(self.bbs), [])

    def test_with_a_board_variable_the_activity_goes_to_the_board(self):
        cases = [
            # drop file node, command line, activity file
            (3, (), "USERDOES.3"),
            (3, ("/N:5",), "USERDOES.5"),
            (3, ("4",), "USERDOES.4"),
        ]
        for node, args, activity in cases:
            with self.subTest(node=node, args=args):
                self.clean_board()
                code, _, err = self.call("DOOR32.SYS",
                                         lambda fd: door32_sys(handle=fd, node=node),
                                         self.environment(), args=args)
                self.assertEqual(code, 0, err)
                self.assertEqual(os.listdir(self.bbs), [activity])
                self.assertTrue(os.path.exists(self.path("proboard.log")))

    def test_a_handle_the_door_cannot_use_ends_it_as_an_unusable_port(self):
        cases = [
            b"%d" % CLOSED_FD,  # not an open descriptor
            b"-1",
            b"socket",
        ]
        for handle in cases:
            with self.subTest(handle=handle):
                self.clean_board()
                self.write("DOOR32.SYS", door32_sys(handle=handle))
                code, _, err = self.run_door((), self.bare_environment())
                self.assertEqual(code, 8)
                self.assertIn(b"FOSSIL driver not detected", err)
                self.assertFalse(os.path.exists(self.path("VIVAZU.DAT")))

    def test_an_explicit_line_setting_wins_over_the_handle(self):
        code, received, err = self.call("DOOR32.SYS", lambda fd: door32_sys(handle=CLOSED_FD),
                                        self.bare_environment(), handle_line=False)
        self.assert_call_stored(code, received, err, "DOOR32.SYS", door32_sys(handle=CLOSED_FD))

    def test_exitinfo_wins_when_it_is_there(self):
        self.write("DORINFO1.DEF", b"BOARD\r\nSYSOP\r\nNAME\r\nCOM1\r\n")
        self.write("EXITINFO.BBS", exitinfo())
        self.write("DOOR32.SYS", door32_sys(handle=CLOSED_FD))
        # Without a board variable the door ends as it always has.
        code, _, err = self.run_door((), self.bare_environment())
        self.assertEqual(code, 2)
        self.assertIn(b"No BBS system detected", err)
        # With one, the call is the record's, on FOSSIL_COM1, written back.
        process, caller = self.start()
        caller.wait_for(FIELD)
        caller.send(b"Hello board\r")
        code, _, err = self.finish(process)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read("VIVAZU.DAT"), b"Hello board\r\n")
        self.assertEqual(len(self.read("EXITINFO.BBS")), len(exitinfo()))
        self.assertEqual(os.listdir(self.bbs), ["USERDOES.1"])

    def test_the_sample_board_starts_from_its_exitinfo(self):
        """The sample board holds all four drop files; EXITINFO.BBS wins."""
        sample = os.path.join(SOURCE, "examples", "board")
        for name in os.listdir(sample):
            shutil.copy(os.path.join(sample, name), self.path(name))
        with open(self.path("VIVAZU.DAT"), "rb") as f:
            store = f.read()
        record = self.read("EXITINFO.BBS")
        record_inode = os.stat(self.path("EXITINFO.BBS")).st_ino
        door32, door_sys = self.read("DOOR32.SYS"), self.read("DOOR.SYS")
        process, caller = self.start()
        caller.wait_for(FIELD)
        caller.send(b"Hello board\r")
        code, _, err = self.finish(process)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read("VIVAZU.DAT"), store + b"Hello board\r\n")
        # The record went back (a new file in its place), changed only in
        # the minutes; the other drop files stay as they were.
        self.assertNotEqual(os.stat(self.path("EXITINFO.BBS")).st_ino, record_inode)
        after = self.read("EXITINFO.BBS")
        self.assertEqual(len(after), len(record))
        for offset, (a, b) in enumerate(zip(record, after)):
            if a != b:
                self.assertIn(offset, EXITINFO.TIME_BYTES)
        self.assertEqual((self.read("DOOR32.SYS"), self.read("DOOR.SYS")), (door32, door_sys))
        self.assertEqual(os.listdir(self.bbs), ["USERDOES.1"])

    @needs_faketime
    def test_the_time_limit_ends_a_door32_call(self):
        # 3 minutes left at 30 times the real speed: both warnings, then
        # the end, with nothing written anywhere.
        written = []

        def drop_file(fd):
            written.append(door32_sys(handle=fd, left=3))
            return written[0]

        clock = fake_clock("2026-06-01 12:00:30", 30)
        process, caller, _ = self.start_call("DOOR32.SYS", drop_file,
                                             self.bare_environment(**clock))
        caller.wait_for(FIELD)
        caller.wait_for(b"You only have 1 minute left")
        caller.wait_for(b"Time's up dude!")
        code, _, err = self.finish(process)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read("DOOR32.SYS"), written[0])
        self.assertFalse(os.path.exists(self.path("EXITINFO.BBS")))
        self.assertFalse(os.path.exists(self.path("VIVAZU.DAT")))


@needs_tmux
class LocalDoor32CallTest(SysopTestCase):
    @needs_faketime
    def test_a_local_call_shows_the_record_in_the_status_bar(self):
        for name in ("DORINFO1.DEF", "EXITINFO.BBS"):
            os.remove(self.path(name))
        self.write("door32.sys", door32_sys(comm_type=0, handle=-1, node=3, left=30,
                                            security=55))
        env = self.door_environment()
        del env["PROBOARD"]
        screen = self.on_screen(["/T"], caller=False, env=env)
        bar = screen.wait_for("time:30", row=25)[24]
        for part in ("Ann Caller", "sec:55", "baud:local", "node:3"):
            self.assertIn(part, bar)
        screen.type("Hello board")
        screen.keys("Enter")
        self.assertEqual(screen.exit_code(), 0)
        self.assertEqual(self.read("VIVAZU.DAT"), b"Hello board\r\n")
        self.assertFalse(os.path.exists(self.path("EXITINFO.BBS")))


if __name__ == "__main__":
    unittest.main()
