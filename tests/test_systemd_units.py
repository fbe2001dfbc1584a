"""The example systemd units (examples/systemd, installed under
/usr/share/doc/rumour/examples): systemd-analyze verifies them, and
systemd-socket-activate runs them as systemd would, one door for each
connection, for stock telnet clients."""

import os
import re
import shlex
import shutil
import subprocess
import time
import unittest

from harness import BoardTestCase, needs_tmux, temporary_directory
from harness.network import wait_listening
from harness.recipes import EXAMPLES, InstalledBoard, telnet_caller

UNITS = os.path.join(EXAMPLES, "systemd")


def unit_text(name):
    with open(os.path.join(UNITS, name)) as f:
        return f.read()


def section(text, name):
    """The settings of one [section] of a unit, in order, as (key, value)."""
    settings, inside = [], False
    for line in text.split("\n"):
        line = line.strip()
        if line.startswith("["):
            inside = line == f"[{name}]"
        elif inside and line and not line.startswith("#"):
            key, _, value = line.partition("=")
            settings.append((key, value))
    return settings


class SystemdUnitsTest(BoardTestCase):

    @unittest.skipUnless(shutil.which("systemd-analyze"), "needs systemd-analyze")
    def test_systemd_analyze_verifies_the_units(self):
        board = InstalledBoard(self)
        directory = temporary_directory(self, "units-")
        for name in ("murmel.socket", "murmel@.service"):
            with open(os.path.join(directory, name), "w") as f:
                f.write(board.apply(unit_text(name)))
        # The instance makes it check the service as systemd would start it,
        # its program included; any complaint fails.
        result = subprocess.run(["systemd-analyze", "verify", "--man=no", "./murmel.socket",
                                 "./murmel@1.service"], cwd=directory, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual((result.returncode, result.stdout.decode()), (0, ""))

    @needs_tmux
    @unittest.skipUnless(shutil.which("systemd-socket-activate") and shutil.which("telnet"),
                         "needs systemd-socket-activate and telnet")
    def test_socket_activation_gives_callers_at_once_nodes_of_their_own(self):
        board = InstalledBoard(self)
        socket = dict(section(board.apply(unit_text("murmel.socket")), "Socket"))
        service = section(board.apply(unit_text("murmel@.service")), "Service")
        keys = dict(service)
        command = ["systemd-socket-activate", "--accept", "--inetd",
                   "-l", "127.0.0.1:" + socket["ListenStream"]]
        for key, value in service:
            if key == "Environment":
                command.append("-E" + value)
        command += shlex.split(keys["ExecStart"])
        # As systemd starts a service: no terminal, a session of its own, an
        # environment of the unit's only.
        log = open(self.path("activate.log"), "wb")
        self.addCleanup(log.close)
        env = {"PATH": os.environ["PATH"], "RUMOUR_LOG": os.environ["RUMOUR_LOG"]}
        activator = subprocess.Popen(command, cwd=keys["WorkingDirectory"], env=env,
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                     start_new_session=True)
        self.addCleanup(self.stop, activator)
        wait_listening(self, board.port, "systemd-socket-activate")

        first = telnet_caller(self, board.port)
        second = telnet_caller(self, board.port)
        nodes = self.wait_for_nodes(board, [1, 2])
        self.assertRegex(nodes, r"(?m)^ +1  Guest")
        for caller, text in ((first, "first caller"), (second, "second caller")):
            caller.type(text)
        second.keys("Enter")
        board.wait_for_store(b"second caller\r\n")
        first.keys("Enter")
        board.wait_for_store(b"second caller\r\nfirst caller\r\n")
        # Each door's lock went with it: the next caller is node 1 again.
        self.wait_for_nodes(board, [])
        telnet_caller(self, board.port)
        self.wait_for_nodes(board, [1])

    def wait_for_nodes(self, board, nodes, timeout=20):
        """Waits until `murmel --nodes`, as the sysop runs it, lists `nodes`."""
        deadline = time.monotonic() + timeout
        while True:
            out = subprocess.run([board.murmel, "--nodes"], env=dict(os.environ,
                                 RUMOUR_RUN=board.run), stdout=subprocess.PIPE,
                                 timeout=30).stdout.decode()
            listed = [int(n) for n in re.findall(r"(?m)^ *(\d+)  ", out)]
            if listed == nodes:
                return out
            if time.monotonic() > deadline:
                self.fail(f"murmel --nodes never listed {nodes}:\n{out}")
            time.sleep(0.1)

    @staticmethod
    def stop(process):
        try:
            os.killpg(process.pid, 15)
        except ProcessLookupError:
            pass
        process.wait(timeout=30)


if __name__ == "__main__":
    unittest.main()
