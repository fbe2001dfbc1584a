"""The caller's end of a line: a socket the program under test inherits, or
a pseudo-terminal that is the program's controlling terminal."""

import errno
import fcntl
import os
import pty
import select
import signal
import socket
import struct
import termios
import threading
import time

from harness.clock import remove_faketime_files


# Longer than the pause after which a program takes a lone ESC (0.2 s) or a
# sequence under way (0.1 s) as typed.
KEY_PAUSE = 0.3


class Received:
    """What a program has sent on a line, kept by a reading thread that hands
    each read to keep(); `closed` turns true when the program's end is gone."""

    # How wait_for names the far end in its failure.
    seen_by = "line"

    def __init__(self):
        self.received = bytearray()
        self.lock = threading.Condition()
        self.closed = False

    def keep(self, data):
        """Keeps one read; an empty one means the line closed. Returns whether
        reading goes on."""
        with self.lock:
            if data:
                self.received += data
            else:
                self.closed = True
            self.lock.notify_all()
            return bool(data)

    def mark(self):
        """How much has arrived so far: a wait_for(after=) that looks only
        at what comes from now on."""
        with self.lock:
            return len(self.received)

    def wait_for(self, needle, timeout=20, after=0):
        """Waits until `needle` has arrived (after the first `after` bytes);
        fails when the line closes first."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while self.received.find(needle, after) < 0:
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError(
                        f"{self.seen_by} never saw {needle!r}; "
                        f"got {bytes(self.received[-300:])!r}")
                self.lock.wait(left)


class Caller(Received):
    """The caller's end of a connection: everything the program sends is kept
    by a reading thread; `closed` turns true when the program's end is gone."""

    seen_by = "caller"

    def __init__(self, sock, read_limit=None):
        super().__init__()
        self.sock = sock
        # With a limit the caller stops reading once that much has come, and
        # the program's output fills the connection.
        self.read_limit = read_limit
        self.hung_up = threading.Event()
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        while True:
            size = 65536
            if self.read_limit is not None:
                size = min(size, self.read_limit - len(self.received))
                if size <= 0:
                    self.hung_up.wait()
                    size = 65536
            try:
                data = self.sock.recv(size)
            except OSError:  # a reset: the program ended with typed bytes unread
                data = b""
            if not self.keep(data):
                return

    def wait_received(self, count, timeout=20):
        """Waits until at least `count` bytes have arrived."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while len(self.received) < count:
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError(f"the caller got {len(self.received)} bytes, "
                                         f"not {count}")
                self.lock.wait(left)

    def wait_closed(self, timeout=30, process=None):
        """Waits until the program's end of the line is gone, or, with
        `process`, until that process has ended and half a second passed with
        nothing more arriving; returns whether the line closed."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while not self.closed:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                seen = len(self.received)
                self.lock.wait(min(left, 0.5))
                if (process is not None and process.poll() is not None
                        and len(self.received) == seen and not self.closed):
                    break
            return self.closed

    def send(self, data):
        """Types `data`; a line the program has closed is an error."""
        self.sock.sendall(data)

    def wait_read(self, timeout=20):
        """Waits until the program has read everything typed so far (a Unix
        socket's queue toward the program is empty)."""
        deadline = time.monotonic() + timeout
        while struct.unpack("i", fcntl.ioctl(self.sock, termios.TIOCOUTQ, b"\0" * 4))[0] > 0:
            if time.monotonic() > deadline:
                raise AssertionError(f"the program never read what the {self.seen_by} typed")
            time.sleep(0.02)

    def pause(self):
        """Waits until the program has read what was typed, then pauses as
        a typist does, longer than the program waits for the rest of a key
        sequence: a lone ESC or NUL typed before is then a key of its own,
        and a byte typed next cannot join it."""
        self.wait_read()
        time.sleep(KEY_PAUSE)

    def send_unless_closed(self, data):
        """Types `data` where the program may already have ended the call: a
        closed line is the outcome under test, not an error. Returns whether
        everything was taken."""
        try:
            self.sock.sendall(data)
            return True
        except (BrokenPipeError, ConnectionResetError):
            return False

    def end_typing(self):
        """Closes the caller's sending side (the program reads end of file)."""
        try:
            self.sock.shutdown(socket.SHUT_WR)
        except OSError:  # the program has gone already
            pass

    def hang_up(self):
        """Drops the line: the program sees the carrier go."""
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:  # the program has gone already
            pass
        self.sock.close()
        self.hung_up.set()


class Cp437Terminal(Caller):
    """A caller on a terminal that draws every byte of CP437 as one glyph,
    as SyncTERM and the BBS terminals do, and answers a cursor position
    request (ESC [ 6 n) as such a terminal would: a byte from 20h up, and
    every byte of 80h..FFh, moves the cursor one column; CR, LF, BS and
    ESC [ row ; col H move it as usual; other escape sequences draw nothing."""

    def __init__(self, sock):
        self.row, self.column = 1, 1
        self.sequence = None  # the escape sequence being read, from after ESC
        self.answered = 0
        super().__init__(sock)

    def keep(self, data):
        for byte in data:
            self._draw(byte)
        return super().keep(data)

    def _draw(self, byte):
        if self.sequence is not None:
            self.sequence += bytes([byte])
            if self.sequence == b"[" or (len(self.sequence) > 1 and not 0x40 <= byte <= 0x7E):
                return
            self._act(self.sequence)
            self.sequence = None
        elif byte == 0x1B:
            self.sequence = b""
        elif byte == 0x0D:
            self.column = 1
        elif byte == 0x0A:
            self.row += 1
        elif byte == 0x08:
            self.column = max(1, self.column - 1)
        elif byte >= 0x20:
            self.column = min(80, self.column + 1)

    def _act(self, sequence):
        if sequence == b"[6n":
            self.answered += 1
            self.send_unless_closed(b"\x1b[%d;%dR" % (self.row, self.column))
        elif sequence.endswith(b"H"):
            numbers = [int(n) if n else 1 for n in sequence[1:-1].split(b";")] + [1, 1]
            self.row, self.column = numbers[0], numbers[1]


def socket_line(case, read_limit=None):
    """A connection on a socketpair as a board hands one to a door: returns
    (program's end, Caller). Pass the first to the program with
    pass_fds=(end.fileno(),) and name it as f"fd:{end.fileno()}"; it is closed
    when `case` ends, so close it earlier to hang up as the board.
    `read_limit`: the caller reads no more than that until it hangs up."""
    program_end, caller_end = socket.socketpair()
    case.addCleanup(caller_end.close)
    case.addCleanup(program_end.close)
    return program_end, Caller(caller_end, read_limit)


def narrow_socket_pair(case, size=4096):
    """A socketpair as (program's end, caller's end), both closed when `case`
    ends, whose program end sends and caller end receives through buffers of
    `size` bytes: a caller who never reads soon fills the connection."""
    program_end, caller_end = socket.socketpair()
    case.addCleanup(caller_end.close)
    case.addCleanup(program_end.close)
    program_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, size)
    caller_end.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, size)
    return program_end, caller_end


def keep_typing(sock, keys, process, pause=1.0):
    """Starts a thread that types `keys` on `sock` again and again, never
    reading, until `process` has ended or the line is gone; a send that
    waits longer than `pause` (the program reads a key at a time) is tried
    again. Returns the thread; its `typed` counts the bytes the line took."""

    def type_on():
        sock.settimeout(pause)
        while process.poll() is None:
            try:
                typist.typed += sock.send(keys)
            except socket.timeout:
                continue
            except OSError:
                return

    typist = threading.Thread(target=type_on, daemon=True)
    typist.typed = 0
    typist.start()
    return typist


class Flood:
    """Sends `unit` on `sock` again and again, at most `rate` bytes a second,
    until `stop` is set or the line is gone; `sent` counts the bytes the
    line took."""

    def __init__(self, sock, unit, stop, rate=10e6):
        self.sock, self.chunk, self.stop, self.rate = sock, unit * (65536 // len(unit)), stop, rate
        self.sent = 0
        self.thread = threading.Thread(target=self._send_on, daemon=True)
        self.thread.start()

    def _send_on(self):
        self.sock.settimeout(0.2)
        while not self.stop.is_set():
            started = time.monotonic()
            try:
                self.sent += self.sock.send(self.chunk)
            except socket.timeout:
                continue
            except OSError:
                return
            time.sleep(max(0.0, len(self.chunk) / self.rate - (time.monotonic() - started)))


class PtyProgram(Received):
    """A program on a pseudo-terminal of its own (forkpty): the terminal is its
    controlling terminal and the program its session leader. Everything it
    writes is kept (read all along, so it never blocks on a full terminal).
    `rows` x `columns` sets the terminal's size (left as the pty comes when
    not given); `stderr` names a file for its standard error."""

    seen_by = "terminal"

    def __init__(self, argv, cwd=None, env=None, rows=None, columns=None, pass_fds=(),
                 stderr=None):
        super().__init__()
        self.stopping = False
        self.returncode = None
        pid, fd = pty.fork()
        if pid == 0:  # the child: only calls that are safe after fork
            try:
                if rows and columns:
                    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                if stderr:
                    os.dup2(os.open(stderr, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 2)
                for inherited in pass_fds:
                    os.set_inheritable(inherited, True)
                if cwd:
                    os.chdir(cwd)
                os.execve(argv[0], argv, env if env is not None else os.environ)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        # Polls with a short bound so that hang_up() can stop it and really
        # let go of the terminal's master end.
        while not self.stopping:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError as error:  # EIO: the last holder of the terminal ended
                if error.errno != errno.EIO:
                    raise
                data = b""
            if not self.keep(data):
                return

    def send(self, data):
        """Types `data` on the terminal's keyboard."""
        os.write(self.fd, data)

    def hang_up(self):
        """The terminal's far end goes: the kernel sends the program SIGHUP."""
        self.stopping = True
        self.thread.join()
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def wait(self, timeout=30):
        """The exit code (negative: the signal that ended it)."""
        deadline = time.monotonic() + timeout
        while self.returncode is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.returncode = os.waitstatus_to_exitcode(status)
                remove_faketime_files(self.pid)
            elif time.monotonic() > deadline:
                raise AssertionError(f"{self.pid} did not end within {timeout}s")
            else:
                time.sleep(0.02)
        return self.returncode

    def close(self):
        """Ends the program if it still runs and lets go of the terminal."""
        if self.returncode is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.wait()
        self.hang_up()
