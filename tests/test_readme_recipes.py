"""The README's recipes for "Trying it as a caller" and "Running under your
board", run as a sysop follows them: each marked block as written, with its
paths pointed at a temporary board, called by a stock client (telnet, ssh) in
a UTF-8 terminal. The door runs headless, never in the sysop's terminal, and
what a recipe starts outlives the sysop's logging out."""

import os
import re
import shlex
import shutil
import socket
import subprocess
import time
import unittest

from harness import BoardTestCase, Tmux, door32_sys, needs_tmux, temporary_directory
from harness.board import BUILD, PROGRAMS
from harness.network import free_loopback_port, listening, wait_listening
from harness.recipes import (EXAMPLES, InstalledBoard, recipe, telnet_caller,
                             wait_for_door_screen)

ROOT = os.geteuid() == 0
RUN_VARIABLE = "RUMOUR_RUN"
HAS_TELNET = shutil.which("socat") and shutil.which("telnet")


class SysopShell:
    """The sysop's login: a shell in a terminal of its own (tmux) that runs
    a recipe; log_out() hangs the terminal up as a dropped ssh session does."""

    def __init__(self, case, text, cwd, env=None):
        self.case = case
        script = os.path.join(temporary_directory(case, "recipe-"), "recipe.sh")
        with open(script, "w") as f:
            f.write(text)
        self.done = script + ".done"
        self.terminal = Tmux("sh", 80, 25, env=env, directory=temporary_directory(case, "sysop-"))
        case.addCleanup(self.terminal.close)
        # The status goes in under its final name whole: a file the shell's
        # redirection has made but not yet written would read empty.
        self.terminal.type(f"cd {shlex.quote(cwd)} && sh {shlex.quote(script)}; "
                           f"echo $? > {shlex.quote(self.done)}.new && "
                           f"mv {shlex.quote(self.done)}.new {shlex.quote(self.done)}")
        self.terminal.keys("Enter")
        deadline = time.monotonic() + 30
        while not os.path.exists(self.done):
            case.assertLess(time.monotonic(), deadline, "the recipe never finished")
            time.sleep(0.05)
        with open(self.done) as f:
            case.assertEqual(f.read().strip(), "0", self.terminal.capture())

    def screen(self):
        return self.terminal.capture()

    def log_out(self):
        self.terminal.close()


def running(pid, program):
    """Whether process `pid` runs `program`."""
    try:
        return os.readlink(f"/proc/{pid}/exe") == program
    except OSError:  # gone, or not ours to look at
        return False


def stop_pid_file(path):
    """Ends what a recipe left running with its pid in `path`, if it runs."""
    try:
        with open(path) as f:
            os.kill(int(f.read()), 15)
    except (FileNotFoundError, ProcessLookupError, ValueError):
        pass


@needs_tmux
@unittest.skipUnless(HAS_TELNET, "needs socat and telnet")
class TryingItAsACallerTest(BoardTestCase):
    """try-start, try-call and try-stop on the sample board as
    scripts/run-board.sh leaves it in build/board."""

    def test_the_sample_board_answers_callers_after_the_sysop_logged_out(self):
        tree = temporary_directory(self, "tree-")
        board = os.path.join(tree, "build", "board")
        shutil.copytree(os.path.join(EXAMPLES, "board"), board)
        os.symlink(os.path.abspath(os.path.join(BUILD, PROGRAMS["murmel"])),
                   os.path.join(board, "murmel"))
        self.addCleanup(stop_pid_file, os.path.join(board, "socat.pid"))
        port = free_loopback_port()

        def mapped(name):
            return recipe(name).replace("2323", str(port))

        with open(os.path.join(board, "VIVAZU.DAT"), "rb") as f:
            before = f.read()
        sysop = SysopShell(self, mapped("try-start"), tree)
        wait_listening(self, port, "the trial's socat")
        caller = Tmux(mapped("try-call").strip(), 80, 25,
                      directory=temporary_directory(self, "caller-"))
        self.addCleanup(caller.close)
        wait_for_door_screen(self, caller)
        # Headless: nothing of the door on the sysop's terminal; the sysop
        # finds it in the run directory the recipe names instead.
        self.assertNotIn("R U M O U R", sysop.screen())
        sysop.log_out()
        nodes = subprocess.run([os.path.join(board, "murmel"), "--nodes"],
                               env=dict(os.environ, RUMOUR_RUN=os.path.join(board, "run")),
                               stdout=subprocess.PIPE, timeout=30).stdout.decode()
        self.assertRegex(nodes, r"(?m)^ +1  ", nodes)
        caller.type("tried it")
        caller.keys("Enter")
        deadline = time.monotonic() + 30
        while True:
            with open(os.path.join(board, "VIVAZU.DAT"), "rb") as f:
                if f.read() == before + b"tried it\r\n":
                    break
            self.assertLess(time.monotonic(), deadline, "the rumour was never stored")
            time.sleep(0.05)
        # The port outlived the sysop's login; try-stop closes it.
        self.assertTrue(listening(port))
        SysopShell(self, mapped("try-stop"), board)
        deadline = time.monotonic() + 20
        while listening(port):
            self.assertLess(time.monotonic(), deadline, "try-stop left the port open")
            time.sleep(0.05)


class RunningUnderYourBoardTest(BoardTestCase):

    def installed_board(self):
        board = InstalledBoard(self)
        # Every program a recipe starts logs into the test's own log.
        self.env = dict(os.environ, PATH=board.path)
        return board

    @needs_tmux
    @unittest.skipUnless(shutil.which("telnet"), "needs telnet")
    def test_door32_a_board_hands_over_its_telnet_socket(self):
        board = self.installed_board()
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", board.port))
            listener.listen(1)
            caller = Tmux(f"telnet 127.0.0.1 {board.port}", 80, 25,
                          directory=temporary_directory(self, "caller-"))
            self.addCleanup(caller.close)
            listener.settimeout(30)
            connection, _ = listener.accept()
        self.addCleanup(connection.close)
        # The board answers the call: character mode, then DOOR32.SYS with
        # the connection's descriptor, then the recipe as its door command.
        connection.sendall(b"\xff\xfb\x01\xff\xfb\x03")
        with open(os.path.join(board.node, "DOOR32.SYS"), "wb") as f:
            f.write(door32_sys(comm_type=2, handle=connection.fileno()))
        door = subprocess.Popen(["sh", "-c", board.apply(recipe("door32"))], env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, pass_fds=(connection.fileno(),),
                                start_new_session=True)
        self.addCleanup(door.kill)
        connection.close()
        wait_for_door_screen(self, caller)
        caller.type("handed over")
        caller.keys("Enter")
        _, err = door.communicate(timeout=30)
        self.assertEqual(door.returncode, 0, err)
        self.assertEqual(board.store(), b"handed over\r\n")

    @needs_tmux
    def test_pty_a_board_runs_the_door_on_the_callers_terminal(self):
        board = self.installed_board()
        shutil.copy(os.path.join(EXAMPLES, "board", "DOOR.SYS"), board.node)
        # The caller's terminal (tmux, UTF-8) is the door's own: the board
        # gave it the pseudo-terminal, and the door runs headless on it.
        done = os.path.join(board.node, "door.rc")
        command = f"{board.apply(recipe('pty')).strip()}; echo $? > {shlex.quote(done)}; sleep 600"
        caller = Tmux("env PATH=%s sh -c %s" % (shlex.quote(board.path), shlex.quote(command)),
                      80, 25, directory=temporary_directory(self, "caller-"))
        self.addCleanup(caller.close)
        wait_for_door_screen(self, caller)
        self.assertNotIn("node:", caller.capture(), "the caller sees no sysop's status bar")
        caller.type("on a pty")
        caller.keys("Enter")
        board.wait_for_store(b"on a pty\r\n")

    def test_guest_makes_the_drop_file_for_every_caller_of_a_port(self):
        board = self.installed_board()
        shutil.rmtree(os.path.join(board.home, "guest"))
        result = subprocess.run(["sh", "-e", "-c", board.apply(recipe("guest"))], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout)
        with open(os.path.join(board.home, "guest", "DOOR.SYS"), "rb") as made, \
                open(os.path.join(EXAMPLES, "board", "DOOR.SYS"), "rb") as sample:
            self.assertEqual(made.read(), sample.read())

    def test_systemd_the_readme_shows_the_shipped_units_and_installs_them(self):
        # test_systemd_units runs the units; here: the README prints them
        # as shipped, and its commands copy files that are shipped.
        for name in ("murmel.socket", "murmel@.service"):
            with open(os.path.join(EXAMPLES, "systemd", name)) as f:
                self.assertEqual(recipe(name), f.read(), name)
        board = self.installed_board()
        commands = board.apply(recipe("systemd"))
        copied = re.search(r"cp (.*) /etc/systemd/system/", commands.replace("\\\n", " "))
        self.assertIsNotNone(copied, commands)
        for path in copied.group(1).split():
            self.assertTrue(os.path.isfile(path), path)
        self.assertIn("systemctl enable --now murmel.socket", commands)

    @needs_tmux
    @unittest.skipUnless(HAS_TELNET, "needs socat and telnet")
    def test_socat_callers_at_once_get_nodes_of_their_own_after_the_sysop_logged_out(self):
        board = self.installed_board()
        self.addCleanup(stop_pid_file, os.path.join(board.home, "socat.pid"))
        sysop = SysopShell(self, board.apply(recipe("socat")), board.home)
        wait_listening(self, board.port, "socat")
        self.two_callers_at_once(board, os.environ[RUN_VARIABLE], sysop)

    @needs_tmux
    @unittest.skipUnless(ROOT and shutil.which("xinetd") and shutil.which("telnet"),
                         "needs root, xinetd and telnet")
    def test_xinetd_callers_at_once_get_nodes_of_their_own(self):
        board = self.installed_board()
        directory = temporary_directory(self, "xinetd-")
        # The service as printed, on loopback, with the test's own run
        # directory and log (xinetd hands its servers no environment of its
        # own) and xinetd's log in the test's directory.
        service = board.apply(recipe("xinetd")).replace(
            "{\n", "{\n    bind = 127.0.0.1\n    env = RUMOUR_RUN=%s RUMOUR_LOG=%s\n"
            "    log_type = FILE %s/xinetd.log\n" % (
                os.environ[RUN_VARIABLE], os.environ["RUMOUR_LOG"], directory), 1)
        config = os.path.join(directory, "xinetd.conf")
        with open(config, "w") as f:
            f.write(service)
        daemon = subprocess.Popen(["xinetd", "-dontfork", "-f", config, "-pidfile",
                                   os.path.join(directory, "pid")],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (daemon.terminate(), daemon.wait(timeout=30)))
        wait_listening(self, board.port, "xinetd")
        self.two_callers_at_once(board, os.environ[RUN_VARIABLE])
        # xinetd itself starts its servers in /; the recipe's doors run in
        # the board's directory.
        self.assertEqual(self.door_directories, [board.home] * 2)

    @needs_tmux
    @unittest.skipUnless(ROOT and os.path.exists("/usr/sbin/sshd") and shutil.which("ssh"),
                         "needs root and openssh")
    def test_ssh_every_login_of_the_guest_is_a_call(self):
        board = self.installed_board()
        directory = temporary_directory(self, "sshd-")
        for key in ("host", "caller"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            os.path.join(directory, key)], check=True, timeout=60)
        shutil.copy(os.path.join(directory, "caller.pub"), os.path.join(directory, "authorized"))
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        config = os.path.join(directory, "sshd_config")
        with open(config, "w") as f:
            f.write(f"Port {board.port}\nListenAddress 127.0.0.1\n"
                    f"HostKey {directory}/host\nPidFile {directory}/sshd.pid\n"
                    f"AuthorizedKeysFile {directory}/authorized\nStrictModes no\nUsePAM no\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                    "PermitRootLogin prohibit-password\n"
                    # The test's own run directory and log, for the doors.
                    f"SetEnv RUMOUR_RUN={os.environ[RUN_VARIABLE]} "
                    f"RUMOUR_LOG={os.environ['RUMOUR_LOG']}\n")
            f.write(board.apply(recipe("ssh")))
        log = open(os.path.join(directory, "sshd.log"), "wb")
        self.addCleanup(log.close)
        daemon = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                                  start_new_session=True)
        self.addCleanup(lambda: (daemon.terminate(), daemon.wait(timeout=30)))
        wait_listening(self, board.port, "sshd")
        caller = Tmux(f"ssh -p {board.port} -i {directory}/caller -o IdentitiesOnly=yes "
                      "-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                      f"-o LogLevel=ERROR {board.user}@127.0.0.1", 80, 25,
                      directory=temporary_directory(self, "caller-"))
        self.addCleanup(caller.close)
        wait_for_door_screen(self, caller)
        caller.type("over ssh")
        caller.keys("Enter")
        board.wait_for_store(b"over ssh\r\n")

    def two_callers_at_once(self, board, run_directory, sysop=None):
        """Two stock telnet callers on the recipe's port at once: each door
        has a node of its own, runs headless and stores its caller's rumour.
        With the `sysop` who started the port: nothing of the first door on
        the sysop's terminal, which then logs out before the second calls.
        The doors' working directories are left in self.door_directories."""
        first = telnet_caller(self, board.port)
        if sysop is not None:
            self.assertNotIn("R U M O U R", sysop.screen())
            sysop.log_out()
        second = telnet_caller(self, board.port)
        deadline = time.monotonic() + 20
        while True:
            out = subprocess.run([board.murmel, "--nodes"], env=dict(self.env,
                                 RUMOUR_RUN=run_directory), stdout=subprocess.PIPE,
                                 timeout=30).stdout.decode()
            if sorted(int(n) for n in re.findall(r"(?m)^ *(\d+)  ", out)) == [1, 2]:
                break
            self.assertLess(time.monotonic(), deadline,
                            "the doors never ran as nodes 1 and 2:\n" + out)
            time.sleep(0.1)
        self.door_directories = [os.readlink(f"/proc/{pid}/cwd") for pid in os.listdir("/proc")
                                 if pid.isdigit() and running(pid, board.murmel)]
        first.type("first")
        first.keys("Enter")
        board.wait_for_store(b"first\r\n")
        second.type("second")
        second.keys("Enter")
        board.wait_for_store(b"first\r\nsecond\r\n")


if __name__ == "__main__":
    unittest.main()
