"""What /proc tells of a running program: how often it has been woken, how
much memory it holds, whether it sleeps."""

import os
import re
import time

from harness.board import BUILD


def _status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def wakeups(pid):
    """The times the program has been switched to so far (its context
    switches, given up and taken): a sleeping program makes none."""
    fields = _status(pid)
    return int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])


def resident_kib(pid):
    """The program's resident memory now, in KiB."""
    return int(_status(pid)["VmRSS"].split()[0])


def wait_asleep(case, pid, timeout=20):
    """Waits until the program sleeps in a system call (state S)."""
    deadline = time.monotonic() + timeout
    while True:
        with open(f"/proc/{pid}/stat") as stat:
            state = stat.read().rpartition(")")[2].split()[0]
        if state == "S":
            return
        case.assertLess(time.monotonic(), deadline, f"process {pid} never slept (state {state})")
        time.sleep(0.02)


def descendants(pid):
    """The processes below `pid` now, children first: {pid: argv}."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                parents[int(entry)] = int(_status(entry)["PPid"])
            except (OSError, KeyError, ValueError):  # ended meanwhile
                pass
    found, wanted = {}, [pid]
    while wanted:
        parent = wanted.pop(0)
        for child, its_parent in parents.items():
            if its_parent != parent:
                continue
            try:
                with open(f"/proc/{child}/cmdline", "rb") as cmdline:
                    found[child] = cmdline.read().split(b"\0")[:-1]
            except OSError:
                continue
            wanted.append(child)
    return found


def has_ended(pid):
    """Whether the process has ended for good: gone, or a zombie. One that
    is still giving back its memory has no argv to read already, yet holds
    its files (and their locks) until that is done."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def sanitized_build():
    """Whether the programs under test are the sanitizer build, whose run
    time keeps freed memory and shadows all of it: its resident memory is not
    the program's own."""
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as cache:
        return re.search(r"^RUMOUR_SANITIZE:BOOL=ON$", cache.read(), re.M) is not None
