"""The README's recipes as a sysop follows them: each sits in a block marked
`<!-- recipe: NAME -->`, with the paths of an installed board, and runs here
as written with those paths pointed at a temporary board."""

import getpass
import os
import re
import shutil
import time

from harness.board import BUILD, PROGRAMS, SOURCE, temporary_directory
from harness.network import free_loopback_port
from harness.tmux import Tmux

README = os.path.join(SOURCE, "README.md")
EXAMPLES = os.path.join(SOURCE, "examples")
MARK = re.compile(r"^<!-- recipe: (\S+) -->$")


def recipe(name):
    """The text of the README block marked `name`: the indented code block
    (or the fenced one) right after the mark, without its indentation."""
    with open(README) as f:
        lines = f.read().split("\n")
    for at, line in enumerate(lines):
        match = MARK.match(line)
        if not match or match.group(1) != name:
            continue
        body = lines[at + 1:]
        while body and not body[0].strip():
            body = body[1:]
        if body and body[0].startswith("```"):
            end = body.index("```", 1)
            return "\n".join(body[1:end]) + "\n"
        block = []
        for text in body:
            if text.strip() and not text.startswith("    "):
                break
            block.append(text[4:])
        while block and not block[-1].strip():
            block.pop()
        return "\n".join(block) + "\n"
    raise AssertionError(f"the README has no recipe marked {name!r}")


class InstalledBoard:
    """What the recipes name, made afresh for a test: the program directory
    /var/lib/rumour (the control file, the screen, an empty store and a
    guest's DOOR.SYS in guest/), the run directory /run/rumour, a node's
    directory /bbs/node3, the port 2323, the board's user bbs and the ssh
    guest (both the test's own user), the package's sample board and
    examples (the source tree's), and /usr/bin/murmel: a copy of the built
    door in the program directory, which it finds its files beside, as the
    installed one finds /var/lib/rumour. `path` puts that directory first,
    for the recipes that start `murmel` by its bare name."""

    def __init__(self, case):
        self.case = case
        self.home = temporary_directory(case, "var-lib-rumour-")
        self.run = temporary_directory(case, "run-rumour-")
        self.node = temporary_directory(case, "bbs-node3-")
        os.chmod(self.run, 0o700)
        self.port = free_loopback_port()
        self.user = getpass.getuser()
        self.murmel = os.path.join(self.home, "murmel")
        shutil.copy(os.path.join(BUILD, PROGRAMS["murmel"]), self.murmel)
        self.path = self.home + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        board = os.path.join(EXAMPLES, "board")
        for name in ("VIVAZU.CTL", "MURMEL.ANS"):
            shutil.copy(os.path.join(board, name), self.home)
        open(os.path.join(self.home, "VIVAZU.DAT"), "wb").close()
        os.mkdir(os.path.join(self.home, "guest"))
        shutil.copy(os.path.join(board, "DOOR.SYS"), os.path.join(self.home, "guest"))

    def apply(self, text):
        """`text` with the installed board's names pointed at this one; a
        port the recipe opens to the world listens on loopback only."""
        text = text.replace("TCP-LISTEN:2323,", "TCP-LISTEN:2323,bind=127.0.0.1,")
        for old, new in (("/usr/bin/murmel", self.murmel), ("/var/lib/rumour", self.home),
                         ("/run/rumour", self.run), ("/bbs/node3", self.node),
                         ("/usr/share/rumour/board", os.path.join(EXAMPLES, "board")),
                         ("/usr/share/doc/rumour/examples", EXAMPLES), ("2323", str(self.port))):
            text = text.replace(old, new)
        text = re.sub(r"\b(User=|user += |Match User )(bbs|guest)\b",
                      lambda m: m.group(1) + self.user, text)
        return text

    def store(self):
        with open(os.path.join(self.home, "VIVAZU.DAT"), "rb") as f:
            return f.read()

    def wait_for_store(self, expected, timeout=30):
        """Waits until the store holds exactly `expected`."""
        deadline = time.monotonic() + timeout
        while self.store() != expected:
            if time.monotonic() > deadline:
                self.case.fail(f"the store holds {self.store()!r}, not {expected!r}")
            time.sleep(0.05)


def telnet_caller(case, port):
    """Debian's telnet client in a terminal of its own (tmux, UTF-8) calling
    127.0.0.1:`port`; it has the door's screen when this returns."""
    caller = Tmux(f"telnet 127.0.0.1 {port}", 80, 25,
                  directory=temporary_directory(case, "caller-"))
    case.addCleanup(caller.close)
    wait_for_door_screen(case, caller)
    return caller


def wait_for_door_screen(case, terminal):
    screen, ok = terminal.wait_until(lambda s: "R U M O U R" in s and "\u2554" in s)
    case.assertTrue(ok, "the caller never saw the door's screen in UTF-8:\n" + screen)


def hjson_entry(text):
    """A menu entry in the plain Hjson a recipe writes (ENiGMA½'s menu.hjson):
    `key: value` one a line, quoteless strings to the line's end, quoted
    strings, `{ }` objects and `[ ]` arrays of one item a line."""
    stack = [{}]
    keys = [None]
    for raw in text.split("\n"):
        line = raw.strip()
        if not line:
            continue
        if line in ("}", "]"):
            done = stack.pop()
            keys.pop()
            parent = stack[-1]
            if isinstance(parent, list):
                parent.append(done)
            else:
                parent[keys[-1]] = done
            continue
        if isinstance(stack[-1], list):
            stack[-1].append(_hjson_value(line))
            continue
        key, _, value = line.partition(":")
        value = value.strip()
        keys[-1] = key.strip()
        if value in ("{", "["):
            stack.append({} if value == "{" else [])
            keys.append(None)
        else:
            stack[-1][keys[-1]] = _hjson_value(value)
    assert len(stack) == 1, "unbalanced Hjson"
    (entry,) = stack[0].values()
    return entry


def _hjson_value(text):
    if text.startswith('"') and text.endswith('"'):
        return text[1:-1]
    return text


def scfg_settings(text):
    """The settings of a door's entry in Synchronet's scfg as a recipe lists
    them: one a line, the name, two or more spaces, the value."""
    settings = {}
    for line in text.split("\n"):
        if line.strip():
            name, value = re.split(r"\s{2,}", line.strip(), maxsplit=1)
            settings[name] = value
    return settings
