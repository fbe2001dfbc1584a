"""The plug-in host as a board runs it: pexhost in a board directory (its
working directory) with a system directory, a caller on a socketpair, and
its record of host calls."""

import os
import subprocess
import time

from harness.board import BUILD, PROGRAMS, BoardTestCase, temporary_directory
from harness.caller import socket_line


class HostRun:
    """What one run of pexhost left: its exit code, every byte the caller
    received, the lines of the host-call record and its standard error."""

    def __init__(self, returncode, caller, record, stderr):
        self.returncode = returncode
        self.caller = caller
        self.record = record
        self.stderr = stderr

    def calls(self, number):
        """The record lines of one host function number."""
        return [line for line in self.record if line.split(" ", 1)[0] == str(number)]

    def between(self, first, last):
        """Record lines after the first line starting with `first`, before the
        next one starting with `last`."""
        start = next(i for i, line in enumerate(self.record) if line.startswith(first))
        end = next(i for i, line in enumerate(self.record) if i > start and line.startswith(last))
        return self.record[start + 1:end]


class PluginHostTestCase(BoardTestCase):
    """A board directory (`self.board`, the host's working directory), a
    system directory (`self.system`) and a directory outside both
    (`self.outside`, which holds the record); `run_host` runs pexhost there."""

    def setUp(self):
        super().setUp()
        self.system = temporary_directory(self, "system-")
        self.outside = temporary_directory(self, "outside-")
        self.record_path = os.path.join(self.outside, "record.txt")
        self.host = os.environ.get("PEXHOST") or os.path.join(BUILD, PROGRAMS["pexhost"])

    def run_host(self, plugin, args=(), options=(), typed=b"", hang_up=False, telnet=False,
                 timeout=30, prefix=(), line_options=""):
        """Runs pexhost with a caller on a socketpair; the caller types
        `typed` at once and, with `hang_up`, hangs up after it. `prefix`
        runs it through another command (read_only()); `line_options` go
        after the line's own. Gives a HostRun."""
        host_end, caller = socket_line(self)
        line = "fd:%d%s%s" % (host_end.fileno(), ",telnet" if telnet else "", line_options)
        command = [*prefix, self.host, "--line", line, "--record", self.record_path,
                   "--system", self.system, *options, plugin, *args]
        process = subprocess.Popen(command, cwd=self.board, pass_fds=[host_end.fileno()],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        host_end.close()
        deadline = time.monotonic() + timeout
        # A plug-in may end the call before it reads what was typed ahead.
        if typed:
            caller.send_unless_closed(typed)
        if hang_up:
            caller.end_typing()
        caller.wait_closed(timeout, process)
        caller.hang_up()
        caller.thread.join(5)
        received = bytes(caller.received)
        try:
            _, stderr = process.communicate(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("pexhost did not end")
        record = []
        if os.path.exists(self.record_path):
            with open(self.record_path, encoding="latin-1") as f:
                record = f.read().splitlines()
        return HostRun(process.returncode, received, record, stderr.decode("utf-8", "replace"))
