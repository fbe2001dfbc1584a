"""A temporary board directory holding copies of the real executables, as a
sysop installs them."""

import atexit
import os
import shutil
import subprocess
import tempfile

from harness.log import ProgramTestCase

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("RUMOUR_BUILD", os.path.join(TESTS, "..", "build", "plain"))
SOURCE = os.environ.get("RUMOUR_SOURCE", os.path.join(TESTS, ".."))

# Where each program lies in the build tree.
PROGRAMS = {
    "vivazu": "rumour/vivazu",
    "murmel": "murmel/murmel",
    "pexhost": "pex/runner/pexhost",
}


# Every door listens for the sysop's console in a run directory; tests never
# share one with each other or with a sysop's doors. Each test process gets
# its own, and each BoardTestCase test its own again (use_run_directory).
RUN_VARIABLE = "RUMOUR_RUN"
os.environ[RUN_VARIABLE] = tempfile.mkdtemp(prefix="rumour-run-")
atexit.register(shutil.rmtree, os.environ[RUN_VARIABLE], True)


def use_run_directory(case):
    """Points RUMOUR_RUN at a fresh directory (mode 0700) for the test `case`
    and gives its path; the setting is put back when the test ends."""
    path = temporary_directory(case, "run-")
    previous = os.environ[RUN_VARIABLE]
    os.environ[RUN_VARIABLE] = path
    case.addCleanup(os.environ.__setitem__, RUN_VARIABLE, previous)
    return path


def temporary_directory(case, prefix):
    """A fresh directory (tempfile.mkdtemp) removed when `case` ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    case.addCleanup(shutil.rmtree, path, True)
    return path


def write_bytes(path, data):
    """Puts `data` in the file at `path`, replacing what it held."""
    with open(path, "wb") as f:
        f.write(data)


def read_bytes(path):
    """The whole file at `path`."""
    with open(path, "rb") as f:
        return f.read()


class BoardTestCase(ProgramTestCase):
    """Each test gets a fresh board directory; programs are copied into it
    because they find their files in their own directory."""

    def setUp(self):
        super().setUp()
        self.board = temporary_directory(self, "board-")
        self.run_directory = use_run_directory(self)

    def install(self, program):
        source = os.path.join(BUILD, PROGRAMS[program])
        if not os.path.exists(source):
            self.fail(f"{program} is not built at {source}")
        target = os.path.join(self.board, program)
        shutil.copy(source, target)
        return target

    def path(self, *names):
        return os.path.join(self.board, *names)

    def write(self, name, data):
        write_bytes(self.path(name), data)

    def read(self, name):
        return read_bytes(self.path(name))

    def run_program(self, args, cwd=None, **kwargs):
        return subprocess.run(args, cwd=cwd or self.board, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120, **kwargs)
