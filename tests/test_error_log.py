"""The sysop's error log: why a call or a pick ended badly, with full paths
and the OS's reason, in the file RUMOUR_LOG names or in syslog; a rumour
that cannot be stored kept there; links another user planted at any input
refused, and a directory at an input taken as that file's absence."""

import os
import re
import shutil
import signal
import socket
import subprocess
import unittest

from harness import (FIELD, BoardTestCase, DoorTestCase, door32_sys, door_sys, dorinfo1,
                     exitinfo, minutes, needs_root, plant_link, read_only, root_only_file,
                     second_user)

NOT_STORED = b"Sorry, your rumour could not be stored."
SECRET = b"ROOT ONLY SECRET"


def remove(path):
    """Removes a file, link or directory tree at `path`, if any."""
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


class DoorErrorLogTest(DoorTestCase):
    def fresh_board(self):
        """The drop files and control file as DoorTestCase lays them, and an
        empty log."""
        for name in ("DORINFO1.DEF", "EXITINFO.BBS", "VIVAZU.CTL", "DOOR32.SYS", "DOOR.SYS"):
            remove(self.path(name))
        self.write("DORINFO1.DEF", dorinfo1())
        self.write("EXITINFO.BBS", exitinfo())
        self.write("VIVAZU.CTL", b"10\r\n12\r\n14\r\n60\r\n")
        remove(self.log_path)

    def test_each_failed_start_logs_its_message_with_path_and_reason(self):
        board = self.board
        no_bbs = self.environment()
        del no_bbs["PROBOARD"]
        # what is wrong, files removed, arguments, environment, message on
        # standard error, exit code, what log lines hold besides (the run-time
        # error's own line comes after the one that names its file)
        cases = [
            ("no drop file at all", ["DORINFO1.DEF", "EXITINFO.BBS"], [], None,
             b"ERROR READING DORINFO1.DEF", 7,
             f"ERROR READING DORINFO1.DEF: no drop file in {board}/: looked for EXITINFO.BBS, "
             "DOOR32.SYS, DOOR.SYS and DORINFO1.DEF (No such file or directory) (exit code 7)"),
            ("no drop file directory", [], ["/D:nowhere"], None, b"ERROR READING DORINFO1.DEF", 7,
             f"no drop file in {board}/nowhere/: looked for EXITINFO.BBS, DOOR32.SYS, DOOR.SYS "
             "and DORINFO1.DEF (the directory does not exist)"),
            # A DORINFO1.DEF alone would be the call's record; with /P none is read.
            ("no record", ["EXITINFO.BBS", "DORINFO1.DEF"], ["/P:1"], None,
             b"EXITINFO.BBS NOT FOUND!", 7,
             f"EXITINFO.BBS NOT FOUND!: {board}/EXITINFO.BBS: No such file or directory"),
            ("a wrong RUMOUR_HOME", [], [], self.environment(RUMOUR_HOME=self.path("nowhere")),
             b"VIVAZU.CTL not found", 1,
             f"caller Ann Caller: VIVAZU.CTL not found: {board}/nowhere/VIVAZU.CTL: "
             "No such file or directory (exit code 1)"),
            ("a missing board directory", [], [], self.environment(PROBOARD=self.path("gone")),
             b"DOS Error (Path not found)", 1,
             f"cannot write the activity file {board}/gone/USERDOES.1: No such file or directory",
             "run-time error at "),
            ("no board named", [], [], no_bbs, b"No BBS system detected", 2,
             f"No BBS system detected: the call came with {board}/EXITINFO.BBS, and none of RA, "
             "PB, PROBOARD, IMPACT names the board's directory (nor are Synchronet's SBBSNODE "
             "and SBBSCTRL set) (exit code 2)"),
            ("a line that will not open", [], ["/P:2"],
             self.environment(FOSSIL_COM2=self.path("no-tty")), b"FOSSIL driver not detected", 8,
             f"refused the caller's line: COM2: {board}/no-tty: No such file or directory",
             "FOSSIL driver not detected: no usable caller's line on COM2 (exit code 8)"),
            ("a bad port", [], ["/P:5"], None, b"INVALID COMPORT", 8,
             "INVALID COMPORT: the command line: /P:5 (exit code 8)"),
        ]
        for what, removed, args, env, message, code, *logged in cases:
            with self.subTest(what):
                self.fresh_board()
                for name in removed:
                    os.remove(self.path(name))
                process, _ = self.start(args, env)
                exit_code, _, err = self.finish(process)
                self.assertEqual(exit_code, code, err[-300:])
                self.assertIn(message, err)
                for part in logged:
                    line = self.assertLogged(part)
                    self.assertTrue(line.startswith(f"murmel[{process.pid}]: node 1"), line)

    def test_a_missing_screen_file_is_logged_and_the_call_goes_on(self):
        os.remove(self.path("MURMEL.ANS"))
        process, caller = self.start()
        caller.wait_for(FIELD)
        caller.send(b"no screen\r")
        code, _, err = self.finish(process)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read("VIVAZU.DAT"), b"no screen\r\n")
        self.assertLogged(f"node 1, caller Ann Caller: no screen file to show: "
                          f"{self.board}/MURMEL.ANS: No such file or directory")

    def test_a_rumour_that_cannot_be_stored_is_logged_and_the_caller_told(self):
        self.write("VIVAZU.DAT", b"old rumour\r\n")
        record = os.stat(self.path("EXITINFO.BBS")).st_ino
        process, caller = self.start(prefix=read_only(self.path("VIVAZU.DAT")))
        caller.wait_for(FIELD)
        caller.send(b"heard it \x1b")
        caller.wait_for(NOT_STORED)
        code, _, err = self.finish(process)
        # The call ended in order: exit code 0, the record written back anew
        # with the minutes (one more used when the clock passed a minute).
        self.assertEqual(code, 0, err)
        self.assertNotEqual(os.stat(self.path("EXITINFO.BBS")).st_ino, record)
        self.assertIn(minutes(self.read("EXITINFO.BBS")), [(5, 30), (6, 29)])
        self.assertEqual(self.read("VIVAZU.DAT"), b"old rumour\r\n")
        self.assertEqual(bytes(caller.received).count(NOT_STORED), 1)
        reason = "Read-only file system" if os.geteuid() == 0 else "Permission denied"
        # Esc ended the line: what was typed before it is the rumour.
        self.assertLogged(f"caller Ann Caller: could not store a rumour in {self.board}/"
                          f"VIVAZU.DAT: {reason}; the rumour: heard it ")

    def test_sigint_breaks_off_as_ctrl_c_does(self):
        process, caller = self.start()
        caller.wait_for(FIELD)
        process.send_signal(signal.SIGINT)
        code, _, err = self.finish(process)
        self.assertEqual(code, 255, err)
        # As at the sysop's Ctrl-C, the record is not written back.
        self.assertEqual(self.read("EXITINFO.BBS"), exitinfo())
        self.assertLogged("SIGINT came")
        self.assertLogged("broken off with Ctrl-C (exit code 255)")

    def test_lines_no_door_can_speak_are_unusable_ports(self):
        os.remove(self.path("EXITINFO.BBS"))
        os.remove(self.path("DORINFO1.DEF"))
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(udp.close)
        udp.bind(("127.0.0.1", 0))
        udp.connect(udp.getsockname())
        # DOOR32.SYS comm types, and a descriptor that is no stream
        cases = [(b"3", None), (b"x", None), (b"", None), (None, udp)]
        for comm_type, line in cases:
            with self.subTest(comm_type=comm_type, line=line):
                if comm_type is not None:
                    self.write("DOOR32.SYS", comm_type + door32_sys(handle=5)[1:])
                    process, _ = self.start(caller=False)
                else:
                    os.remove(self.path("DOOR32.SYS"))
                    self.write("EXITINFO.BBS", exitinfo())
                    self.write("DORINFO1.DEF", dorinfo1())
                    env = self.environment(FOSSIL_COM1=f"fd:{line.fileno()}")
                    process = subprocess.Popen([self.murmel], cwd=self.board, env=env,
                                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                               stderr=subprocess.PIPE, pass_fds=[line.fileno()])
                    self.addCleanup(self._stop, process)
                code, _, err = self.finish(process)
                self.assertEqual(code, 8, err[-300:])
                self.assertIn(b"FOSSIL driver not detected", err)
        self.assertLogged("DOOR32.SYS gives a comm type other than 0 (local), 1 (serial) or 2")
        self.assertLogged(f"refused the caller's line: COM1: fd:{udp.fileno()}: descriptor "
                          f"{udp.fileno()} is a socket that carries no stream")


class RefusedInputTest(DoorTestCase):
    """A link another user planted at an input, or a directory there, is that
    file's absence: the door ends as without it and the log says why."""

    @needs_root
    def test_planted_links_and_directories_at_the_doors_inputs(self):
        owner = second_user()
        secret = self.path("secret")
        # input, what the file it leads to would have made of the call,
        # message on standard error (None: the call goes on), exit code
        cases = [
            ("EXITINFO.BBS", exitinfo(name=SECRET), b"EXITINFO.BBS NOT FOUND!", 7),
            ("DORINFO1.DEF", dorinfo1(), b"ERROR READING DORINFO1.DEF", 7),
            ("DOOR32.SYS", door32_sys(comm_type=0, name=SECRET), b"ERROR READING DORINFO1.DEF", 7),
            ("DOOR.SYS", door_sys(name=SECRET), b"ERROR READING DORINFO1.DEF", 7),
            ("VIVAZU.CTL", b"1\r\n1\r\n14\r\n60\r\n", b"VIVAZU.CTL not found", 1),
            ("MURMEL.ANS", SECRET, None, 0),
        ]
        for name, content, message, code in cases:
            for planted in ("link", "directory"):
                with self.subTest(name=name, planted=planted):
                    self.plant(name, planted, secret, content)
                    process, caller = self.start()
                    if message is None:
                        caller.wait_for(FIELD)
                        caller.send(b"x\r")
                    exit_code, _, err = self.finish(process)
                    self.assertEqual(exit_code, code, err[-300:])
                    if message is not None:
                        self.assertIn(message, err)
                    self.assertNotIn(SECRET, bytes(caller.received) + err)
                    for left in os.listdir(self.board):
                        path = self.path(left)
                        if left != "secret" and os.path.isfile(path) and not os.path.islink(path):
                            self.assertNotIn(SECRET, self.read(left), left)
                    path = self.path(name)
                    if planted == "link":
                        self.assertTrue(os.path.islink(path), "the link was replaced")
                        self.assertLogged(f"refused the symbolic link {path} -> {secret}: it "
                                          f"belongs to uid {owner.pw_uid} ({owner.pw_name})")
                    else:
                        self.assertLogged(f"refused to read {path}: it is a directory; "
                                          "taken as missing")

    def plant(self, name, planted, secret, content):
        """A fresh board with `name` replaced by a link to the root-only file
        `secret` (holding `content`) or by a directory."""
        for leftover in ("DORINFO1.DEF", "EXITINFO.BBS", "VIVAZU.CTL", "MURMEL.ANS",
                         "DOOR32.SYS", "DOOR.SYS", "VIVAZU.DAT", "secret"):
            remove(self.path(leftover))
        remove(self.log_path)
        self.write("VIVAZU.CTL", b"10\r\n12\r\n14\r\n60\r\n")
        self.write("MURMEL.ANS", self.screen)
        # A board that writes DOOR32.SYS or DOOR.SYS leaves no EXITINFO.BBS.
        if name not in ("DOOR32.SYS", "DOOR.SYS"):
            self.write("DORINFO1.DEF", dorinfo1())
            self.write("EXITINFO.BBS", exitinfo())
        path = self.path(name)
        remove(path)
        if planted == "link":
            root_only_file(secret, content)
            plant_link(secret, path)
        else:
            os.mkdir(path)


class PickerLogTest(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.vivazu = self.install("vivazu")

    def pick(self, env=None, prefix=()):
        return subprocess.run([*prefix, self.vivazu, "1", "1", "7", "out.ans"], cwd=self.board,
                              env=env, capture_output=True, timeout=60)

    def test_lines_are_appended_to_the_file_rumour_log_names(self):
        first = self.pick()
        self.pick()
        self.assertEqual(first.stdout, b"VIVAZU.DAT not found\r\n")
        with open(self.log_path, encoding="ascii") as f:
            lines = f.read().splitlines()
        stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}"
        self.assertEqual(len(lines), 2, lines)
        for line in lines:
            self.assertRegex(line, rf"^{stamp} vivazu\[\d+\]: VIVAZU.DAT not found: "
                             rf"{re.escape(self.board)}/VIVAZU.DAT: No such file or directory$")

    @needs_root
    def test_without_rumour_log_the_lines_go_to_syslog(self):
        # A stand-in for the system logger, reached as /dev/log in a mount
        # namespace of the picker's own.
        logger = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(logger.close)
        stand_in = self.path("log.sock")
        logger.bind(stand_in)
        logger.settimeout(30)
        prefix = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                  'mount -t tmpfs tmpfs /dev && : >/dev/log && mount --bind "$0" /dev/log'
                  ' && exec "$@"', stand_in]
        unwritable = self.path("logdir")
        os.mkdir(unwritable)
        # RUMOUR_LOG, what follows the line in syslog
        cases = [(None, ""), ("", ""),
                 (unwritable, f" (not written to {unwritable}: Is a directory)")]
        for setting, suffix in cases:
            with self.subTest(setting=setting):
                env = {k: v for k, v in os.environ.items() if k != "RUMOUR_LOG"}
                if setting is not None:
                    env["RUMOUR_LOG"] = setting
                result = self.pick(env, prefix)
                self.assertEqual(result.returncode, 0, result.stderr)
                datagram = logger.recv(4096).decode("ascii")
                self.assertRegex(datagram, r"^<11>[A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d "
                                 r"vivazu\[\d+\]: VIVAZU.DAT not found: "
                                 + re.escape(f"{self.board}/VIVAZU.DAT: No such file or "
                                             f"directory{suffix}") + "$")
        self.assertFalse(os.path.exists(self.log_path))

    @needs_root
    def test_a_planted_link_at_the_store_is_no_store(self):
        owner = second_user()
        secret = self.path("secret")
        root_only_file(secret, SECRET + b"\r\n")
        plant_link(secret, self.path("VIVAZU.DAT"))
        result = self.pick()
        self.assertEqual((result.returncode, result.stdout), (0, b"VIVAZU.DAT not found\r\n"))
        self.assertFalse(os.path.exists(self.path("out.ans")))
        self.assertLogged(f"refused the symbolic link {self.board}/VIVAZU.DAT -> {secret}: it "
                          f"belongs to uid {owner.pw_uid}")


if __name__ == "__main__":
    unittest.main()
