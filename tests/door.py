"""A board that runs the door for a caller on a socket, as boards on Linux
hand a connection to a door: the door gets FOSSIL_COM1=fd:N, the test plays
the caller on the other end."""

import os
import socket
import struct
import subprocess
import threading
import time

from board import BoardTestCase, SOURCE

EXITINFO_SIZE = 2363


def exitinfo(name=b"Ann Caller", location=b"Lakeside", baud=2400, security=100,
             used=5, left=30, size=EXITINFO_SIZE, filler=None):
    """An EXITINFO.BBS record; every byte the door does not use is a
    recognisable pattern so a test can see it come back unchanged."""
    record = bytearray(filler if filler is not None else bytes((i * 7 + 3) % 256 for i in range(size)))
    record = record[:size] + bytes(max(0, size - len(record)))

    def put(offset, data):
        if offset + len(data) <= size:
            record[offset:offset + len(data)] = data

    put(0, struct.pack("<H", baud))
    put(241, bytes([len(name)]) + name)
    put(277, bytes([len(location)]) + location)
    put(691, struct.pack("<H", security))
    put(721, struct.pack("<h", used))
    put(1293, struct.pack("<H", left))
    return bytes(record)


class Caller:
    """The caller's end of the line: everything the door sends is kept."""

    def __init__(self, sock):
        self.sock = sock
        self.received = bytearray()
        self.lock = threading.Condition()
        self.closed = False
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                data = b""
            with self.lock:
                if not data:
                    self.closed = True
                    self.lock.notify_all()
                    return
                self.received += data
                self.lock.notify_all()

    def wait_for(self, needle, timeout=20):
        deadline = time.monotonic() + timeout
        with self.lock:
            while needle not in self.received:
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError(f"caller never saw {needle!r}; got {bytes(self.received[-300:])!r}")
                self.lock.wait(left)

    def send(self, data):
        self.sock.sendall(data)

    def hang_up(self):
        self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()


class DoorTestCase(BoardTestCase):
    """A board with the door installed and a caller's drop files."""

    def setUp(self):
        super().setUp()
        self.murmel = self.install("murmel")
        self.write("VIVAZU.CTL", b"10\r\n12\r\n14\r\n60\r\n")
        with open(os.path.join(SOURCE, "examples", "board", "MURMEL.ANS"), "rb") as f:
            self.screen = f.read()
        self.write("MURMEL.ANS", self.screen)
        self.write("DORINFO1.DEF", b"BOARD\r\nSYSOP\r\nNAME\r\nCOM1\r\n")
        self.write("EXITINFO.BBS", exitinfo())
        self.bbs = self.path("bbs")
        os.mkdir(self.bbs)

    def environment(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("RA", "PB", "PROBOARD", "IMPACT") and not k.startswith("FOSSIL_")}
        env["PROBOARD"] = self.bbs
        env.update(extra)
        return env

    def start(self, args=(), env=None, caller=True):
        """Starts the door headless (no controlling terminal) with a caller
        on a socketpair as COM1; returns (process, caller)."""
        env = env if env is not None else self.environment()
        fds = ()
        door_end = None
        line = None
        if caller:
            door_end, caller_end = socket.socketpair()
            env = dict(env, FOSSIL_COM1=f"fd:{door_end.fileno()}")
            fds = (door_end.fileno(),)
            line = Caller(caller_end)
            self.addCleanup(caller_end.close)
        process = subprocess.Popen([self.murmel, *args], cwd=self.board, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, pass_fds=fds, start_new_session=True)
        if door_end is not None:
            # The board keeps its own end of the connection for after the door.
            self.board_end = door_end
            self.addCleanup(door_end.close)
        self.addCleanup(self._stop, process)
        return process, line

    @staticmethod
    def _stop(process):
        if process.poll() is None:
            process.kill()
        process.wait()
        for stream in (process.stdout, process.stderr):
            if stream:
                stream.close()

    def finish(self, process, timeout=30):
        out, err = process.communicate(timeout=timeout)
        return process.returncode, out, err

    def run_door(self, args=(), env=None):
        process, _ = self.start(args, env, caller=False)
        return self.finish(process)
