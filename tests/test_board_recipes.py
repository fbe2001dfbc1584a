"""The README's sections "Under ENiGMA½" and "Under Synchronet" as printed:
each recipe's settings run the real door the way that board starts a door
(we cannot run the boards themselves): ENiGMA½ with its drop files, a
pseudo-terminal whose master the test holds and only the entry's `env:` as
the environment, or a socket its socket mode connects back to through
socat; Synchronet with its command line in the door's start-up directory,
its environment, and the socket handed over or the pseudo-terminal of
"Intercept I/O". The caller types UTF-8 as a UTF-8 terminal does."""

import os
import shlex
import shutil
import socket
import subprocess
import unittest

from harness import (LOG_VARIABLE, BoardTestCase, Caller, PtyProgram, door32_sys, door_sys,
                     dorinfo1, exitinfo, socket_line, temporary_directory)
from harness.board import BUILD, PROGRAMS
from harness.recipes import EXAMPLES, InstalledBoard, hjson_entry, recipe, scfg_settings

FIELD = b"\x1b[12;10H"  # where the sample board's field starts
TYPED = "Gr\u00fc\u00dfe caf\u00e9\r".encode()
STORED = b"Gr\x81\xe1e caf\x82\r\n"
FRAME_CP437 = b"\xc9\xcd\xcd"
FRAME_UTF8 = "\u2554\u2550\u2550".encode()
# The DORINFO1.DEF of a board that writes it alone: the caller on COM1.
DORINFO_ALONE = dorinfo1(b"Test Board", b"Sy", b"Sop", b"COM1", b"38400 BAUD,N,8,1", b"0",
                         b"ANN", b"CALLER", b"Lakeside", b"1", b"100", b"546", b"-1")


class RecipeCase(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.installed = InstalledBoard(self)

    def check_call(self, caller, wait, frame, program=None):
        """The caller sees the field and the screen in `frame`'s encoding,
        types his rumour as a UTF-8 terminal sends it, and it is stored in
        CP437; the door ends with exit code 0. `program` is ended however
        the call went, so the next case finds its node free."""
        before = self.installed.store()
        try:
            caller.wait_for(FIELD)
            self.assertIn(frame, bytes(caller.received))
            caller.send(TYPED)
            self.assertEqual(wait(), 0, bytes(caller.received[-300:]))
        finally:
            if program is not None:
                program.close()
        self.assertEqual(self.installed.store(), before + STORED)


class UnderEnigmaTest(RecipeCase):
    """ENiGMA½'s abracadabra module: the entry's `cmd` with its `args`, the
    drop file of `dropFileType` in the node's drop directory, the `env:`
    and nothing else as the environment."""

    def drop_file(self, kind):
        node = self.installed.node
        for name in os.listdir(node):
            os.remove(os.path.join(node, name))
        if kind == "DOOR32":
            data, name = door32_sys(comm_type=2, handle=-1, left=546), "door32.sys"
        elif kind == "DOOR":
            data, name = door_sys(port=b"COM1:", left=256), "DOOR.SYS"
        else:
            data, name = DORINFO_ALONE, "DORINFO1.DEF"
        with open(os.path.join(node, name), "wb") as f:
            f.write(data)

    def start(self, config, port=None):
        env = {name: self.installed.apply(value) for name, value in config["env"].items()}
        env[LOG_VARIABLE] = self.log_path  # the test's error log, not syslog
        words = {"{node}": "1", "{dropFileDir}": self.installed.node, "{srvPort}": str(port)}
        argv = [self.installed.apply(config["cmd"])]
        for arg in config["args"]:
            for word, value in words.items():
                arg = arg.replace(word, value)
            argv.append(self.installed.apply(arg))
        program = PtyProgram(argv, cwd=self.installed.node, env=env, rows=25, columns=80)
        self.addCleanup(program.close)
        return program

    def test_each_drop_file_on_the_pseudo_terminal(self):
        os.makedirs(self.installed.run, exist_ok=True)
        cases = [
            # (recipe, drop file, what the door sends the board)
            ("enigma-door32", "DOOR32", FRAME_CP437),
            ("enigma-door", "DOOR", FRAME_CP437),
            ("enigma-door", "DORINFO", FRAME_CP437),
            ("enigma-utf8", "DOOR", FRAME_UTF8),
        ]
        for name, kind, frame in cases:
            with self.subTest(recipe=name, drop_file=kind):
                config = hjson_entry(recipe(name))["config"]
                if kind != "DOOR32":
                    config = dict(config, dropFileType=kind)
                self.drop_file(config["dropFileType"])
                program = self.start(config)
                # With encoding: cp437 the board turns the CP437 into UTF-8
                # for this caller; either way his keys come as he typed them.
                self.check_call(program, program.wait, frame, program)
                self.assertNotIn(b"\x1b[?1049h", bytes(program.received))

    @unittest.skipUnless(shutil.which("socat"), "needs socat")
    def test_the_socket_mode_connects_back_through_socat(self):
        config = hjson_entry(recipe("enigma-socket"))["config"]
        self.assertEqual(config["io"], "socket")
        self.drop_file(config["dropFileType"])
        with socket.socket() as server:
            server.bind(("127.0.0.1", 0))
            server.listen(1)
            program = self.start(config, port=server.getsockname()[1])
            server.settimeout(30)
            connection, _ = server.accept()
        caller = Caller(connection)
        self.addCleanup(connection.close)
        self.check_call(caller, program.wait, FRAME_CP437)


class UnderSynchronetTest(RecipeCase):
    """Synchronet's native door: its command line (%n the node's directory)
    in the start-up directory, with SBBSNODE, SBBSCTRL, SBBSNNUM, TERM=pc3
    and a PATH; the drop file in the node's directory as Synchronet writes
    it; the socket handed over, or the caller on a pseudo-terminal."""

    def setUp(self):
        super().setUp()
        self.sbbs = temporary_directory(self, "sbbs-")
        for folder in ("ctrl", "node1"):
            os.mkdir(os.path.join(self.sbbs, folder))
        self.node = os.path.join(self.sbbs, "node1") + "/"
        script = recipe("sbbs-directory").replace("/sbbs", self.sbbs).replace(
            "/usr/share/rumour/board", os.path.join(EXAMPLES, "board")).replace(
            "/usr/bin/murmel", os.path.abspath(os.path.join(BUILD, PROGRAMS["murmel"])))
        subprocess.run(["bash", "-e", "-c", script], check=True, timeout=30)
        self.door_directory = os.path.join(self.sbbs, "xtrn", "rumour")
        self.installed.home = self.door_directory  # where the store is now

    def write_drop_files(self, *files):
        for name in os.listdir(self.node):
            os.remove(os.path.join(self.node, name))
        for name, data in files:
            with open(os.path.join(self.node, name), "wb") as f:
                f.write(data)

    def start(self, settings, fds=(), pty=False):
        command = settings["Command Line"].replace("%n", self.node)
        self.assertLessEqual(len(command), 100)
        cwd = os.path.normpath(os.path.join(self.sbbs, "ctrl", settings["Start-up Directory"]))
        env = {"SBBSNODE": self.node, "SBBSCTRL": os.path.join(self.sbbs, "ctrl") + "/",
               "SBBSNNUM": "1", "TERM": "pc3", "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               LOG_VARIABLE: self.log_path, "RUMOUR_RUN": self.run_directory}
        argv = shlex.split(command)
        argv[0] = shutil.which(argv[0], path=env["PATH"]) if "/" not in argv[0] else argv[0]
        if pty:
            program = PtyProgram(argv, cwd=cwd, env=env, rows=25, columns=80)
            self.addCleanup(program.close)
            return program, program.wait
        process = subprocess.Popen(argv, cwd=cwd, env=env, pass_fds=fds,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(process.kill)
        return process, lambda: process.wait(timeout=30)

    def test_the_socket_handed_over_with_door32_sys(self):
        settings = scfg_settings(recipe("sbbs-socket"))
        self.assertEqual(settings["Intercept I/O"], "No")
        board_end, caller = socket_line(self)
        self.write_drop_files(("DOOR32.SYS", door32_sys(comm_type=2, handle=board_end.fileno())))
        process, wait = self.start(settings, fds=(board_end.fileno(),))
        board_end.close()
        caller.wait_for(FIELD)
        # The sysop finds the node from his own terminal, as the door's user.
        nodes = subprocess.run([os.path.join(self.door_directory, "murmel"), "--nodes"],
                               env=dict(os.environ, RUMOUR_RUN=self.run_directory),
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(nodes.returncode, 0, nodes.stderr)
        self.assertRegex(nodes.stdout, rb"(?m)^ *1 +Ann Caller")
        self.check_call(caller, wait, FRAME_CP437)
        self.assertFalse(os.path.exists(os.path.join(self.door_directory, "USERDOES.1")))

    def test_intercept_io_with_each_drop_file(self):
        cases = [
            # (recipe, drop files, what the door sends the board)
            ("sbbs-intercept", [("DOOR32.SYS", door32_sys(comm_type=0, handle=-1))], FRAME_CP437),
            ("sbbs-intercept", [("DOOR.SYS", door_sys(port=b"COM1:"))], FRAME_CP437),
            ("sbbs-intercept", [("DORINFO1.DEF", dorinfo1()), ("EXITINFO.BBS", exitinfo())],
             FRAME_CP437),
            ("sbbs-utf8", [("DOOR32.SYS", door32_sys(comm_type=0, handle=-1))], FRAME_UTF8),
        ]
        for name, files, frame in cases:
            with self.subTest(recipe=name, drop_file=files[0][0]):
                settings = scfg_settings(recipe(name))
                self.assertEqual(settings["Intercept I/O"], "Yes")
                self.write_drop_files(*files)
                program, wait = self.start(settings, pty=True)
                self.check_call(program, wait, frame, program)
                # The caller's terminal never gets the sysop's screen.
                self.assertNotIn(b"\x1b[?1049h", bytes(program.received))


if __name__ == "__main__":
    unittest.main()
