#!/usr/bin/env python3
"""Benchmarks of the emulated PC's idling and its caller's line.

1. CPU time of a door process that waits for a key through the platform
   layer (pcterm, headless, a caller on a socketpair) for SECONDS seconds,
   against a plain busy poll of the same socket in the same run.
   Goal: under 0.5 % of one core.
2. Round trip of one byte from the caller to its echo, over many bytes.
   Goal: p99 under 1 ms.

Usage: bench/platform_idle.py BUILD/door/platform/pcterm [SECONDS]
"""

import os
import resource
import socket
import statistics
import subprocess
import sys
import time

PCTERM = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
BUSY_POLL = r"""
import select, socket, sys, time
s = socket.socket(fileno=int(sys.argv[1]))
end = time.monotonic() + float(sys.argv[2])
p = select.poll(); p.register(s, select.POLLIN)
while time.monotonic() < end:
    p.poll(0)
"""


def child_cpu(run):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def start_door():
    door, caller = socket.socketpair()
    proc = subprocess.Popen(["setsid", PCTERM, "--caller", "fd:%d" % door.fileno()],
                            pass_fds=(door.fileno(),), stdin=subprocess.DEVNULL)
    door.close()
    caller.settimeout(10)
    caller.sendall(b"!")  # wait until the door is up
    caller.recv(1)
    return proc, caller


def idle_door():
    proc, caller = start_door()
    time.sleep(SECONDS)
    caller.sendall(b"q")
    proc.wait()


def startup_only():
    proc, caller = start_door()
    caller.sendall(b"q")
    proc.wait()


def busy_poll():
    a, b = socket.socketpair()
    subprocess.run([sys.executable, "-c", BUSY_POLL, str(a.fileno()), str(SECONDS)],
                   pass_fds=(a.fileno(),), check=True)


def round_trips(count=2000):
    proc, caller = start_door()
    times = []
    for i in range(count):
        byte = bytes([ord("a") + i % 16])
        start = time.perf_counter()
        caller.sendall(byte)
        caller.recv(1)
        times.append((time.perf_counter() - start) * 1000)
        if i % 100 == 99:
            time.sleep(0.05)  # let the door fall idle again now and then
    caller.sendall(b"q")
    proc.wait()
    times.sort()
    return times


startup = child_cpu(startup_only)
waiting = child_cpu(idle_door) - startup
busy = child_cpu(busy_poll)
print("waiting door: %.3f s CPU in %.0f s = %.2f %% of a core (startup %.3f s taken off)"
      % (waiting, SECONDS, 100 * waiting / SECONDS, startup))
print("busy poll:    %.3f s CPU in %.0f s = %.2f %% of a core" % (busy, SECONDS, 100 * busy / SECONDS))
times = round_trips()
print("echo round trip: median %.3f ms, p99 %.3f ms, max %.3f ms over %d bytes"
      % (statistics.median(times), times[int(len(times) * 0.99)], times[-1], len(times)))
