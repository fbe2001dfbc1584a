"""The sysop's console: a door that a board started in the background
listens on its node's socket; `murmel --nodes` lists it and `murmel --attach
N` in a sysop's terminal (tmux) shows its screen and takes the sysop's keys,
as the door's own terminal would."""

import os
import shutil
import signal
import socket
import subprocess
import time
import unittest

from harness import (FIELD, Caller, PtyProgram, SysopScreen, SysopTestCase, descendants,
                     door_sys, eventually, fake_clock, has_ended, needs_faketime, needs_tmux)

SCREEN_TEXT = "R U M O U R   M I L L"
HELP_LINE = "█1:Bar  2:Chat  3:Shell"


def stale_socket(path):
    """A socket file nobody listens on, as a killed door leaves it."""
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(path)
    sock.listen(1)
    sock.close()


@needs_tmux
class AttachTest(SysopTestCase):
    def daemon_call(self, node=1, **env):
        process, caller = self.start_daemon(env=self.environment(**env) if env else None,
                                            node=node)
        caller.wait_for(FIELD)
        self.wait_listening(node, process)
        return process, caller

    @needs_faketime
    def test_a_daemons_door_is_listed_attached_helped_and_left(self):
        process, caller = self.daemon_call()
        code, lines = self.nodes()
        self.assertEqual(code, 0)
        self.assertEqual(lines[0].split(), ["Node", "Caller", "Location", "Left", "Idle", "Line",
                                            "Console"])
        self.assertEqual(lines[1].split(), ["1", "Ann", "Caller", "30", "0",
                                            f"fd:{self.board_end.fileno()},telnet,negotiated",
                                            "-"])
        self.assertEqual(len(lines), 2)
        # The columns stay aligned with a line longer than its heading.
        self.assertEqual(lines[0].index("Console"), lines[1].rindex(" -") + 1, lines)

        # Attaching sends the caller nothing.
        mark = len(caller.received)
        console = self.attach(1)
        console.wait_for(SCREEN_TEXT)
        console.wait_for("node:1", row=25)
        self.assertIn("attached", self.nodes()[1][1])
        caller.send(b"live")
        console.wait_for("live", row=12)
        caller.wait_for(b"live")
        self.assertEqual(bytes(caller.received[mark:]), b"live")

        # F7 gives a minute; F1 shows the keys and the caller's line again.
        console.keys("F7")
        console.wait_for("time:31", row=25)
        console.keys("F1")
        console.wait_for(HELP_LINE, row=25)
        console.keys("F1")
        console.wait_for("time:31", row=25)
        # A resize redraws by the 80 x 24 rules: the status bar on the last line.
        console.resize(80, 24)
        console.wait_until(lambda lines: "time:31" in lines[23] and "live" in lines[11],
                           "the screen at 80 x 24")
        console.resize(80, 25)
        console.wait_for("time:31", row=25)

        # F2: the chat, both ways; the sysop's Esc ends it.
        console.keys("F2")
        console.wait_for("──[▲ Ann Caller ▲]──", row=24)
        console.type("hello caller")
        console.wait_for("hello caller", row=3)
        caller.wait_for(b"\x1b[3;1Hh\x1b[3;2He")
        caller.send(b"hi sysop")
        console.wait_for("hi sysop", row=14)
        console.keys("Escape")
        console.wait_until(lambda lines: SCREEN_TEXT in lines[3] and "live" in lines[11],
                           "the door's screen back after the chat")

        # Ctrl-] detaches; the call goes on and the caller gets nothing of it.
        mark = len(caller.received)
        console.keys("C-]")
        self.assertEqual(console.exit_code(), 0)
        console.wait_for("Detached from node 1; the call goes on.")
        before, after = console.terminal_modes()
        self.assertEqual(after, before)
        self.assertEqual(self.nodes()[1][1].split()[-1], "-")
        caller.send(b" on\r")
        code, _, _ = self.finish(process)
        self.assertEqual(code, 0)
        self.assertFalse(bytes(caller.received[mark:]).startswith(b"\x1b[2J"))
        self.assertEqual(self.read("VIVAZU.DAT"), b"live on\r\n")
        self.assertFalse(os.path.exists(self.node_socket(1)))
        self.assertEqual(self.nodes()[1][0], f"No door is running (run directory "
                                              f"{self.run_directory}).")

    @needs_faketime
    def test_the_sysops_other_keys_at_the_console(self):
        """Each key as on the door's own keyboard (test_sysop_keys.py), one
        door a key; the sysop's terminal has its modes back afterwards."""
        def nothing(process, caller, console, mark):
            # A letter typed after the key is all the caller gets and all
            # the field holds.
            console.type("x")
            caller.wait_for(b"x", after=mark)
            lines = console.wait_for("x", row=12)
            self.assertEqual(lines[11][9:70].rstrip(), "x", lines[11])
            self.assertEqual(bytes(caller.received[mark:]), b"x")
            self.assertIn("time:30", lines[24])

        def less_time(process, caller, console, mark):
            console.wait_for("time:29", row=25)

        def chat(process, caller, console, mark):
            console.wait_for("──[▲ Ann Caller ▲]──", row=24)
            caller.wait_for(b"tambrel internal chatter", after=mark)
            console.keys("Escape")
            console.wait_until(lambda lines: SCREEN_TEXT in lines[3] and "tambrel" not in lines[0],
                               "the door's screen back after the chat")

        def shell(process, caller, console, mark):
            caller.wait_for(b"Please hold on while formatting some hard drives...", after=mark)
            console.wait_for("shell> ")
            console.type("exit")
            console.keys("Enter")
            console.wait_until(lambda lines: SCREEN_TEXT in lines[3],
                               "the door's screen back after the shell")

        def hang_up(process, caller, console, mark):
            self.assertEqual(self.finish(process)[0], 0)
            caller.wait_closed()
            console.wait_for("has ended (exit code 0).")

        cases = [("F4", nothing), ("F5", nothing), ("F6", nothing), ("F8", less_time),
                 ("M-c", chat), ("M-j", shell), ("M-h", hang_up)]
        # A node a key, so that a door a failed case leaves is no other's.
        for node, (key, effect) in enumerate(cases, 1):
            with self.subTest(key=key):
                process, caller = self.daemon_call(node, COMSPEC="/bin/sh", PS1="shell> ")
                console = self.attach(node, name=f"console-{key}")
                console.wait_for("time:30", row=25)
                mark = caller.mark()
                console.keys(key)
                effect(process, caller, console, mark)
                if process.poll() is None:
                    console.keys("F9")
                    self.assertEqual(self.finish(process)[0], 0)
                self.assertEqual(console.exit_code(), 0)
                before, after = console.terminal_modes()
                self.assertEqual(after, before)

    @needs_faketime
    def test_the_list_keeps_its_columns_with_accents_in_a_name(self):
        process, caller = self.start_daemon(name=b"J\x81rgen M\x81ller")
        caller.wait_for(FIELD)
        self.wait_listening(1, process)
        code, lines = self.nodes()
        self.assertEqual(code, 0)
        self.assertTrue(lines[1].startswith("   1  Jürgen"), lines)
        # "Left" and the minutes left end in the same column.
        self.assertEqual((lines[0][53:58], lines[1][53:58]), (" Left", "   30"), lines)

    def test_the_doors_end_ends_the_console(self):
        cases = [("F10", 0, True), ("F9", 0, False), ("C-c", 255, False)]
        for key, door_code, hung_up in cases:
            with self.subTest(key=key):
                process, caller = self.daemon_call()
                console = self.attach(1, name=f"console-{key}")
                console.wait_for(SCREEN_TEXT)
                console.keys(key)
                code, _, _ = self.finish(process)
                self.assertEqual(code, door_code)
                self.assertEqual(console.exit_code(), 0)
                console.wait_for(f"The door on node 1 has ended (exit code {door_code}).")
                before, after = console.terminal_modes()
                self.assertEqual(after, before)
                if hung_up:
                    caller.wait_closed()
                self.assertFalse(os.path.exists(self.node_socket(1)))

    @needs_faketime
    def test_every_end_removes_the_socket(self):
        # The fake clock runs a minute a second: the limits come at once.
        quick = fake_clock("2026-06-01 12:00:00", 60)
        cases = [
            ("SIGTERM", {}, (), 0, lambda process, caller: process.terminate()),
            ("carrier lost", {}, (), 1, lambda process, caller: caller.hang_up()),
            ("idle limit", quick, ("/I:1",), 0, None),
            ("time up", quick, (), 0, None),
        ]
        for what, env, args, door_code, end in cases:
            with self.subTest(what):
                drop = {"left": 1} if what == "time up" else {}
                process, caller = self.start_daemon(args, self.environment(**env), **drop)
                self.wait_listening(1, process)
                if end is not None:
                    end(process, caller)
                self.assertEqual(self.finish(process)[0], door_code)
                self.assertFalse(os.path.exists(self.node_socket(1)))

    def test_a_hang_up_a_fatal_end_and_a_crash_remove_the_socket(self):
        # The caller's pty hangs up (SIGHUP): a lost carrier.
        door = PtyProgram([self.murmel], cwd=self.board,
                          env=self.environment(TERM="xterm", FOSSIL_COM1="stdio"))
        self.addCleanup(door.close)
        door.wait_for(FIELD)
        self.wait_listening(1)
        door.hang_up()
        self.assertEqual(door.wait(), 1)
        self.assertFalse(os.path.exists(self.node_socket(1)))

        # A fatal end after the door took the node's socket over.
        os.unlink(self.path("VIVAZU.CTL"))
        stale_socket(self.node_socket(1))
        process, _ = self.start_daemon(stderr=subprocess.PIPE)
        code, _, err = self.finish(process)
        self.assertEqual(code, 1, err)
        self.assertIn(b"replaced the one a door left behind", err)
        self.assertIn(b"VIVAZU.CTL not found", err)
        self.assertFalse(os.path.exists(self.node_socket(1)))

        # A crash, which ends the door as a run-time error.
        self.write("VIVAZU.CTL", b"10\r\n12\r\n14\r\n60\r\n")
        process, caller = self.start_daemon()
        caller.wait_for(FIELD)
        self.wait_listening(1, process)
        process.send_signal(signal.SIGSEGV)
        self.assertEqual(self.finish(process)[0], 1)
        self.assertFalse(os.path.exists(self.node_socket(1)))

    @needs_faketime
    def test_the_console_shows_what_the_doors_own_terminal_shows(self):
        for width, height in ((80, 25), (80, 24), (100, 30)):
            with self.subTest(size=f"{width}x{height}"):
                own = self.on_screen(["/T"], width=width, height=height)
                own.caller.wait_for(FIELD)
                self.wait_listening(1)
                console = self.attach(1, width, height, name=f"console-{width}x{height}")
                own.caller.send(b"the same on both")
                for screen in (own, console):
                    screen.wait_for("the same on both")
                self.assertEqual(console.lines(), own.lines())
                console.keys("F1")
                own.wait_for(HELP_LINE)
                console.wait_for(HELP_LINE)
                self.assertEqual(console.lines(), own.lines())
                own.keys("F9")
                self.assertEqual(own.exit_code(), 0)
                self.assertEqual(console.exit_code(), 0)
                own.close()
                console.close()
                shutil.rmtree(own.dir)

    @needs_faketime
    def test_one_console_at_a_time_unless_forced(self):
        process, caller = self.daemon_call()
        first = self.attach(1, name="first")
        first.wait_for(SCREEN_TEXT)
        second = self.attach(1, name="second")
        self.assertEqual(second.exit_code(), 1)
        second.wait_for("node 1 has a console attached already; --force takes it over")
        forced = self.attach(1, force=True, name="forced")
        forced.wait_for(SCREEN_TEXT)
        self.assertEqual(first.exit_code(), 0)
        first.wait_for("another console took node 1 over.")
        before, after = first.terminal_modes()
        self.assertEqual(after, before)
        forced.keys("F7")
        forced.wait_for("time:31", row=25)
        forced.keys("F9")
        self.assertEqual(self.finish(process)[0], 0)
        self.assertEqual(forced.exit_code(), 0)

    def test_f3_gives_the_shell_in_the_attached_terminal(self):
        process, caller = self.daemon_call(COMSPEC="/bin/sh", PS1="shell> ")
        console = self.attach(1)
        console.wait_for(SCREEN_TEXT)
        caller.send(b"before")
        console.wait_for("before", row=12)
        console.keys("F3")
        caller.wait_for(b"Please hold on while formatting some hard drives...")
        console.wait_for("shell> ")
        # The shell is a session leader on a terminal of its own: the
        # sysop's Ctrl-C reaches the program it runs.
        console.type("sleep 613")
        console.keys("Enter")
        sleeping = self.wait_for_descendant(process, b"613")
        shell = next(pid for pid, argv in descendants(process.pid).items() if pid != sleeping)
        self.assertEqual(os.getsid(shell), shell)
        console.keys("C-c")
        while sleeping in descendants(process.pid):
            time.sleep(0.02)
        # Its terminal follows the sysop's in size.
        console.resize(100, 30)
        pane_tty = console.tmux("display-message", "-p", "-t", console.terminal.SESSION,
                                "#{pane_tty}").decode().strip()
        self.assertTrue(eventually(
            lambda: subprocess.run(["stty", "size", "-F", pane_tty], stdout=subprocess.PIPE,
                                   check=True, timeout=30).stdout == b"30 100\n"),
            "the sysop's terminal was not resized")
        console.type("stty size > size.txt; id -u > shell.txt; exit")
        console.keys("Enter")
        console.wait_until(lambda lines: SCREEN_TEXT in lines[3] and "before" in lines[11],
                           "the door's screen back after the shell")
        with open(self.path("shell.txt")) as f:
            self.assertEqual(f.read(), f"{os.geteuid()}\n")
        with open(self.path("size.txt")) as f:
            self.assertEqual(f.read(), "30 100\n")
        caller.wait_for(SCREEN_TEXT.encode())
        caller.send(b" after\r")
        self.assertEqual(self.finish(process)[0], 0)
        self.assertEqual(self.read("VIVAZU.DAT"), b"before after\r\n")
        self.assertEqual(console.exit_code(), 0)


    def wait_for_descendant(self, process, argument, timeout=20):
        """The process below the door whose last argument is `argument`."""
        deadline = time.monotonic() + timeout
        while True:
            for pid, argv in descendants(process.pid).items():
                if argv and argv[-1] == argument:
                    return pid
            self.assertLess(time.monotonic(), deadline, f"nothing runs {argument!r}")
            time.sleep(0.02)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@needs_tmux
@needs_faketime
@unittest.skipUnless(shutil.which("socat"), "needs socat")
class SharedTerminalTest(SysopTestCase):
    """socat ...,fork started in the sysop's terminal: each connection a
    door of its own on a node of its own, one at a time on the terminal."""

    def call(self, port):
        caller = Caller(socket.create_connection(("127.0.0.1", port), timeout=20))
        self.addCleanup(caller.sock.close)
        caller.wait_for(FIELD)
        return caller

    def test_two_overlapping_calls_share_nothing_and_leave_the_terminal_sane(self):
        self.write("DOOR.SYS", door_sys())
        for name in ("EXITINFO.BBS", "DORINFO1.DEF"):
            os.unlink(self.path(name))
        for owner_ends_first in (True, False):
            with self.subTest(owner_ends_first=owner_ends_first):
                self.overlapping_calls(owner_ends_first)

    def overlapping_calls(self, owner_ends_first):
        port = free_port()
        terminal = SysopScreen(
            self, ["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork",
                   f"EXEC:{self.murmel} /N=auto"],
            self.door_environment(FOSSIL_COM1="stdio,telnet"), False,
            name=f"socat-{owner_ends_first}")
        pane_tty = terminal.tmux("display-message", "-p", "-t", terminal.terminal.SESSION,
                                 "#{pane_tty}").decode().strip()
        first = self.call_when_listening(port)
        terminal.wait_for("node:1", row=25)
        self.wait_listening(1)
        second = self.call(port)
        self.wait_listening(2)
        doors = list(self.doors_below(terminal.door_pid()))
        self.assertEqual(len(doors), 2, doors)

        # The terminal is the first door's: its caller's typing shows, the
        # sysop's keys go to it alone.
        first.send(b"first")
        terminal.wait_for("first", row=12)
        terminal.keys("F7")
        terminal.wait_for("time:31", row=25)
        lines = self.nodes()[1]
        self.assertEqual([line.split()[-4] for line in lines[1:]], ["31", "30"], lines)

        # The second door is reached through its console.
        console = self.attach(2, name=f"console-{owner_ends_first}")
        second.send(b"second")
        console.wait_for("second", row=12)
        self.assertNotIn("second", terminal.text())
        console.keys("C-]")
        self.assertEqual(console.exit_code(), 0)

        # The calls end, one after the other, in either order. The door
        # without the screen says its last words only on a terminal that no
        # other door draws on any more. A door has ended once it is gone or a
        # zombie: until then it holds the terminal's lock.
        for left, caller in enumerate((first, second) if owner_ends_first else (second, first)):
            caller.hang_up()
            self.assertTrue(eventually(
                lambda: sum(not has_ended(door) for door in doors) <= 1 - left),
                "the door did not end")
        terminal.wait_for("CARRIER LOST!")
        notice = "Another door has this terminal as its sysop's screen"
        if owner_ends_first:
            terminal.wait_for(notice)
        text = terminal.text()
        self.assertEqual(text.count("CARRIER LOST!"), 2 if owner_ends_first else 1, text)
        self.assertEqual(notice in text, owner_ends_first, text)
        modes = subprocess.run(["stty", "-a", "-F", pane_tty], stdout=subprocess.PIPE,
                               check=True, timeout=30).stdout.decode().split()
        for mode in ("icanon", "echo", "isig", "icrnl", "opost"):
            self.assertIn(mode, modes)
        terminal.close()

    def doors_below(self, pid):
        return [door for door, argv in descendants(pid).items() if argv[:1] == [
            self.murmel.encode()]]

    def call_when_listening(self, port):
        deadline = time.monotonic() + 20
        while True:
            try:
                return self.call(port)
            except ConnectionRefusedError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)


class WithoutConsoleTest(SysopTestCase):
    """A door that cannot listen says why once and serves its caller."""

    def test_the_door_runs_on_and_says_why(self):
        open_directory = os.path.join(self.board, "open")
        os.mkdir(open_directory)
        os.chmod(open_directory, 0o777)
        cases = [
            ("stale socket", None, True, "replaced the one a door left behind"),
            ("another door on the node", None, False, "node 1 already has a door listening at"),
            ("open run directory", open_directory, False,
             f"run directory {open_directory}: writable by group or others; "
             "the door runs without a console"),
        ]
        for what, run, listens, said in cases:
            with self.subTest(what):
                env = self.environment(**({"RUMOUR_RUN": run} if run else {}))
                other = None
                if what == "stale socket":
                    stale_socket(self.node_socket(1))
                if what == "another door on the node":
                    other, _ = self.start_daemon()
                    self.wait_listening(1, other)
                process, caller = self.start_daemon(env=env, stderr=subprocess.PIPE)
                caller.wait_for(FIELD)
                if listens:
                    self.wait_listening(1, process)
                caller.send(b"served\r")
                code, _, err = self.finish(process)
                self.assertEqual(code, 0, err)
                self.assertEqual(err.decode().count(said), 1, err)
                self.assertLogged(said)
                self.assertEqual(self.read("VIVAZU.DAT"), b"served\r\n")
                os.unlink(self.path("VIVAZU.DAT"))
                if other is not None:
                    other.kill()
                    other.wait()
                if os.path.exists(self.node_socket(1)):
                    os.unlink(self.node_socket(1))


NOBODY = 65534
HELLO_ATTACH = bytes([1, 1, 0, 1])


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv") and shutil.which("socat"),
                     "needs root, setpriv and socat")
class OtherUserTest(SysopTestCase):
    def connect_as_nobody(self):
        """Another user's console says hello on node 1: (exit code, answer,
        standard error) of socat."""
        result = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
                                 "--clear-groups", "socat", "-t5", "-",
                                 f"UNIX-CONNECT:{self.node_socket(1)}"], input=HELLO_ATTACH,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        return result.returncode, result.stdout, result.stderr.decode()

    def test_only_the_doors_user_and_root_reach_it(self):
        process, caller = self.start_daemon()
        caller.wait_for(FIELD)
        self.wait_listening(1, process)

        # As the door leaves them, the run directory and the socket are the
        # door's user's alone.
        code, answer, err = self.connect_as_nobody()
        self.assertNotEqual(code, 0)
        self.assertEqual(answer, b"")
        self.assertIn("Permission denied", err)

        # Opened up by mistake: the door itself refuses the other user.
        os.chmod(self.run_directory, 0o711)
        os.chmod(self.node_socket(1), 0o666)
        code, answer, err = self.connect_as_nobody()
        refusal = b"only the door's own user and root may reach node 1"
        self.assertEqual(answer, bytes([17, len(refusal), 0]) + refusal, err)
        self.assertLogged("console on node 1 refused: user 65534")

        # The call never noticed.
        caller.send(b"undisturbed\r")
        self.assertEqual(self.finish(process)[0], 0)
        self.assertEqual(self.read("VIVAZU.DAT"), b"undisturbed\r\n")

    @needs_tmux
    def test_roots_console_gives_the_shell_as_the_doors_user(self):
        os.chmod(self.board, 0o777)
        os.chown(self.run_directory, NOBODY, NOBODY)
        # The real clock: libfaketime in root's setpriv would leave the door
        # a clock that only root may open.
        env = self.door_environment(clock=False, COMSPEC="/bin/sh", PS1="shell> ",
                                    RUMOUR_LOG=self.path("door.log"))
        door = SysopScreen(self, ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
                                  "--clear-groups", self.murmel, "!"], env, False, name="door")
        door.wait_for(SCREEN_TEXT)
        self.wait_listening(1)
        console = self.attach(1)
        console.wait_for(SCREEN_TEXT)
        console.keys("F3")
        console.wait_for("shell> ")
        # The shell and its terminal are the door's user's, never root's.
        console.type('id -u > shell.txt; stat -c %u "$(tty)" >> shell.txt; exit')
        console.keys("Enter")
        console.wait_until(lambda lines: SCREEN_TEXT in lines[3],
                           "the door's screen back after the shell")
        self.assertEqual(self.read("shell.txt"), f"{NOBODY}\n{NOBODY}\n".encode())
        console.keys("F9")
        self.assertEqual(door.exit_code(), 0)
        self.assertEqual(console.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
