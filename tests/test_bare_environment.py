"""The programs as a board that replaces their whole environment runs them:
only their own settings, no PATH, HOME, TERM or LANG (ENiGMA½'s `env:`,
`env -i`). The door and pexhost have the caller on a pseudo-terminal whose
master the test holds, as such a board runs a door."""

import os
import subprocess
import unittest

from harness import BUILD, FIELD, LOG_VARIABLE, DoorTestCase, PtyProgram, door_sys

# What a bare environment lacks; none of it may leak in from the test's own.
ABSENT = ("PATH", "HOME", "TERM", "LANG", "LC_ALL", "SHELL", "USER", "XDG_RUNTIME_DIR")


class BareEnvironmentTest(DoorTestCase):
    def bare(self, **settings):
        env = {LOG_VARIABLE: self.log_path, **settings}
        self.assertFalse(set(ABSENT) & set(env))
        return env

    def on_pty(self, argv, env):
        program = PtyProgram(argv, cwd=self.board, env=env, rows=25, columns=80)
        self.addCleanup(program.close)
        return program

    def test_each_program_does_its_work_with_only_its_own_settings(self):
        pexhost = self.install("pexhost")
        plugin = os.path.abspath(os.path.join(BUILD, "pex", "plugins", "MURMEL.PEX"))
        system = self.path("system")
        os.mkdir(system)
        self.write("system/MURMEL.ANS", b"\x1b[2J\x1b[1;1HWhat have you heard?\r\n")
        for name in ("EXITINFO.BBS", "DORINFO1.DEF"):
            os.remove(self.path(name))
        # DOOR.SYS as such a board writes it: COM1 with the caller on
        # standard input and output.
        self.write("DOOR.SYS", door_sys(port=b"COM1:", left=256))
        cases = [
            ("murmel", [self.murmel],
             self.bare(FOSSIL_COM1="stdio", RUMOUR_RUN=self.run_directory), FIELD),
            ("pexhost", [pexhost, "--line", "stdio", "--system", system, "--attributes", "2",
                         "--param", "x=5", "--param", "y=10", "--param", "col=14",
                         "--param", "len=40", plugin],
             self.bare(), b"\x1b[10;5H"),
        ]
        for name, argv, env, prompt in cases:
            with self.subTest(name):
                self.write("VIVAZU.DAT", b"")
                program = self.on_pty(argv, env)
                program.wait_for(prompt)
                program.send(b"Bare and plain\r")
                self.assertEqual(program.wait(), 0, bytes(program.received[-300:]))
                self.assertEqual(self.read("VIVAZU.DAT"), b"Bare and plain\r\n")

    def test_the_picker_and_the_store_tools_need_no_locale(self):
        vivazu = self.install("vivazu")
        self.write("VIVAZU.DAT", b"Gr\x81\xe1e\r\n")

        def run(*args):
            result = subprocess.run([vivazu, *args], cwd=self.board, env=self.bare(),
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
            return result.stdout

        run("10", "22", "14", self.path("RUMOUR.ANS"))
        self.assertEqual(self.read("RUMOUR.ANS"), b"\x1b[22;10H\x1b[1;33mGr\x81\xe1e\r\n")
        # Without LANG the tools still speak UTF-8 both ways.
        run("--add", "caf\u00e9")
        self.assertEqual(run("--list"), "     1\tGr\u00fc\u00dfe\n     2\tcaf\u00e9\n".encode())


if __name__ == "__main__":
    unittest.main()
