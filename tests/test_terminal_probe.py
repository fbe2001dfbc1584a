"""One port for every terminal: with utf8=auto the door asks the caller's
terminal at the start of the call whether it speaks UTF-8, and talks to it
in the code page it answered with; a terminal that never answers costs a
second and gets CP437. The answers reach neither the input field, nor the
store, nor the sysop's screen, and the log says what the call got."""

import os
import shlex
import shutil
import time
import unittest

from harness import (Caller, Cp437Terminal, SysopTestCase, Tmux, needs_tmux,
                     temporary_directory)
from harness.network import free_loopback_port, wait_listening

FIELD_ROW = 12  # the caller's input field, from column 10
FIELD_COLUMN = 10
FRAME_UTF8 = "\u2554\u2550\u2550"  # the screen's top left corner, as a UTF-8 terminal shows it
FRAME_CP437 = b"\xc9\xcd\xcd"


FIELD_LENGTH = 60


def field(lines):
    return lines[FIELD_ROW - 1][FIELD_COLUMN - 1:FIELD_COLUMN - 1 + FIELD_LENGTH].rstrip()


class TelnetFromTmux:
    """The door behind socat on a telnet socket (FOSSIL_COM1=fd:3,...), its
    own terminal in tmux the sysop's screen; the caller is the stock telnet
    client in another tmux, a UTF-8 terminal."""

    def __init__(self, case, options):
        port = free_loopback_port()
        env = case.door_environment(FOSSIL_COM1="fd:3,telnet" + options, TERM="screen")
        self.rc_path = case.path("door.rc")
        door = ("exec env -i %s socat TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr "
                "EXEC:%s,fdin=3,fdout=3" % (
                    " ".join(shlex.quote(f"{k}={v}") for k, v in env.items()), port,
                    shlex.quote(case.murmel)))
        command = "cd %s && (%s); echo $? > %s.new && mv %s.new %s; sleep 600" % (
            shlex.quote(case.board), door, self.rc_path, self.rc_path, self.rc_path)
        self.case = case
        self.mirror = Tmux("sh -c %s" % shlex.quote(command), 80, 25,
                           directory=temporary_directory(case, "mirror-"))
        case.addCleanup(self.mirror.close)
        wait_listening(case, port, "socat")
        self.caller = Tmux("telnet 127.0.0.1 %d" % port, 80, 25,
                           directory=temporary_directory(case, "caller-"))
        case.addCleanup(self.caller.close)

    def wait_for_screen(self):
        for terminal, who in ((self.mirror, "the sysop"), (self.caller, "the caller")):
            screen, ok = terminal.wait_until(lambda s: "R U M O U R" in s)
            self.case.assertTrue(ok, f"{who} never saw the screen:\n{screen}")

    def shows_utf8_frame(self):
        return FRAME_UTF8 in self.caller.capture()

    def sysop_lines(self):
        return self.mirror.capture().split("\n")

    def type(self, text):
        self.caller.type(text)

    def enter(self):
        self.caller.keys("Enter")

    def exit_code(self):
        deadline = time.monotonic() + 30
        while not os.path.exists(self.rc_path):
            self.case.assertLess(time.monotonic(), deadline, "the door did not end")
            time.sleep(0.05)
        with open(self.rc_path) as f:
            return int(f.read())


class SocketCaller:
    """The door on the sysop's terminal in tmux, the caller on a socket as
    `terminal` (a Caller kind) at its far end."""

    def __init__(self, case, options, terminal):
        self.case = case
        self.screen = case.on_screen(line_options=options, caller_class=terminal)
        self.caller = self.screen.caller

    def wait_for_screen(self):
        self.screen.wait_for("R U M O U R")
        self.caller.wait_for(b"\x1b[12;10H")

    def shows_utf8_frame(self):
        received = bytes(self.caller.received)
        if FRAME_UTF8.encode() in received:
            return True
        self.case.assertIn(FRAME_CP437, received)
        return False

    def sysop_lines(self):
        return self.screen.lines()

    def type(self, text):
        self.caller.send(text.encode())

    def enter(self):
        self.caller.send(b"\r")

    def exit_code(self):
        return self.screen.exit_code()


# The terminals: how each calls, whether it speaks UTF-8, and what the log
# says of it.
TERMINALS = {
    "a_utf8_terminal_in_tmux_over_telnet": (TelnetFromTmux, True, "answered as UTF-8"),
    "a_cp437_terminal": (lambda case, o: SocketCaller(case, o, Cp437Terminal), False,
                         "answered as CP437"),
    "a_client_that_never_answers": (lambda case, o: SocketCaller(case, o, Caller), False,
                                    "did not answer: CP437"),
}


@needs_tmux
@unittest.skipUnless(shutil.which("socat") and shutil.which("telnet"), "needs socat and telnet")
class OnePortForEveryTerminalTest(SysopTestCase):

    def check_terminal(self, call, utf8, logged):
        self.write("VIVAZU.DAT", b"")
        door = call(self, ",utf8=auto")
        door.wait_for_screen()
        self.assertEqual(door.shows_utf8_frame(), utf8)
        self.assertLogged("COM1:", logged)
        door.type("heard it")
        sysop = self.wait_for_sysop_field(door, "heard it")
        # The terminal's answers show nowhere on the sysop's screen.
        self.assertNotRegex("\n".join(sysop), r"\d;\d+R")
        door.enter()
        self.assertEqual(door.exit_code(), 0)
        self.assertEqual(self.read("VIVAZU.DAT"), b"heard it\r\n")

    def wait_for_sysop_field(self, door, text):
        deadline = time.monotonic() + 20
        while True:
            lines = door.sysop_lines()
            if field(lines) == text:
                return lines
            if time.monotonic() > deadline:
                self.fail(f"the sysop's field never showed {text!r}:\n" + "\n".join(lines))
            time.sleep(0.05)


for _name, _case in TERMINALS.items():
    setattr(OnePortForEveryTerminalTest, "test_" + _name,
            lambda self, case=_case: self.check_terminal(*case))


if __name__ == "__main__":
    unittest.main()
