"""Loopback ports for a server a test starts (socat, xinetd, sshd)."""

import socket
import time


def free_loopback_port():
    """A TCP port on 127.0.0.1 that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    """Whether something listens on 127.0.0.1:`port` (read from /proc, so a
    server that accepts one connection keeps it for the client)."""
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return any(fields[1] == wanted and fields[3] == "0A"
                   for fields in (row.split() for row in table.readlines()[1:]))


def wait_listening(case, port, what, timeout=20):
    """Waits until something listens on `port`; fails `case` naming `what`."""
    deadline = time.monotonic() + timeout
    while not listening(port):
        if time.monotonic() > deadline:
            case.fail(f"{what} never listened on port {port}")
        time.sleep(0.02)
