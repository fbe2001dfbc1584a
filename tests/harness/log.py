"""The programs' error log, one per test: RUMOUR_LOG points into a
temporary directory of the test's own, so no test writes to the machine's
syslog or sees another test's lines."""

import atexit
import os
import shutil
import tempfile
import unittest

LOG_VARIABLE = "RUMOUR_LOG"

# Programs started outside a test (setUpClass, module level) log here, never
# to the machine's syslog: one directory for this test file's process.
if LOG_VARIABLE not in os.environ:
    _PROCESS_LOG_DIRECTORY = tempfile.mkdtemp(prefix="log-")
    atexit.register(shutil.rmtree, _PROCESS_LOG_DIRECTORY, True)
    os.environ[LOG_VARIABLE] = os.path.join(_PROCESS_LOG_DIRECTORY, "rumour.log")


class ProgramTestCase(unittest.TestCase):
    """A test that runs the programs, with an error log of its own in
    self.log_path (in the environment every program started from the test
    inherits)."""

    def setUp(self):
        super().setUp()
        directory = tempfile.mkdtemp(prefix="log-")
        self.addCleanup(shutil.rmtree, directory, True)
        self.log_path = os.path.join(directory, "rumour.log")
        self.addCleanup(os.environ.__setitem__, LOG_VARIABLE, os.environ[LOG_VARIABLE])
        os.environ[LOG_VARIABLE] = self.log_path

    def log_lines(self):
        """The lines the programs have logged so far, without their time
        stamps ("murmel[42]: node 1, caller ...: ...")."""
        try:
            with open(self.log_path, encoding="ascii") as f:
                return [line.rstrip("\n").split(" ", 1)[1] for line in f]
        except FileNotFoundError:
            return []

    def assertLogged(self, *parts):
        """Some log line holds every one of `parts`; returns it."""
        lines = self.log_lines()
        for line in lines:
            if all(part in line for part in parts):
                return line
        self.fail(f"no log line holds {parts!r}; the log: {lines!r}")
