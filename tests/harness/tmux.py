"""A terminal as a sysop has one: a tmux server of its own (its own socket,
no configuration file) running one session."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest


def needs_tmux(test):
    """Skips a test (or a class of tests) without tmux."""
    return unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")(test)


class Tmux:
    """One session `width` x `height` running the shell command `command`.
    Its socket lies in `directory` (a fresh tempfile.mkdtemp one when not
    given, removed by close()); `env` adds to the session's environment."""

    SESSION = "test"

    def __init__(self, command, width=80, height=25, env=None, directory=None):
        self.own_directory = directory is None
        self.directory = directory or tempfile.mkdtemp(prefix="tmux-")
        self.socket_path = os.path.join(self.directory, "tmux.sock")
        self.closed = False
        server_env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        command_line = ["tmux", "-S", self.socket_path, "-f", "/dev/null", "new-session", "-d",
                        "-x", str(width), "-y", str(height), "-s", self.SESSION]
        for key, value in (env or {}).items():
            command_line += ["-e", f"{key}={value}"]
        subprocess.run(command_line + [command], env=server_env, check=True, timeout=30)

    def run(self, *args):
        """A tmux command on this server; gives its standard output."""
        return subprocess.run(["tmux", "-S", self.socket_path, *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30, check=True).stdout

    def keys(self, *keys):
        """tmux key names, as the sysop presses them."""
        self.run("send-keys", "-t", self.SESSION, *keys)

    def type(self, text):
        """Literal text, as the sysop types it."""
        self.run("send-keys", "-t", self.SESSION, "-l", text)

    def paste(self, data):
        """Bytes written to the program in one go, as a terminal's paste
        does (tmux's paste-buffer, with no bracketing and LF kept)."""
        path = os.path.join(self.directory, "paste")
        with open(path, "wb") as f:
            f.write(data)
        self.run("load-buffer", "-b", "paste", path)
        self.run("paste-buffer", "-d", "-r", "-b", "paste", "-t", self.SESSION)

    def capture(self, colours=False, joined=False):
        """The visible screen as text; `colours` keeps the SGR sequences,
        `joined` keeps trailing spaces and joins wrapped lines."""
        flags = (["-e"] if colours else []) + (["-N"] if joined else [])
        return self.run("capture-pane", "-p", *flags, "-t", self.SESSION).decode("utf-8",
                                                                                 "replace")

    def wait_until(self, predicate, timeout=20):
        """Polls the screen until predicate(screen text) is true; returns the
        last screen and whether it came true."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.capture()
            if predicate(screen):
                return screen, True
            if time.monotonic() > deadline:
                return screen, False
            time.sleep(0.05)

    def close(self):
        """Ends the server and everything in it; safe to call twice."""
        if self.closed:
            return
        self.closed = True
        subprocess.run(["tmux", "-S", self.socket_path, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        if self.own_directory:
            shutil.rmtree(self.directory, True)
