"""The store as the sysop's rewrite holds it: the writers' lock taken on the
store, a writer seen waiting for it, a new store put in its place."""

import fcntl
import os
import time


class StoreRewrite:
    """Holds the writers' exclusive lock on the store at `path`, as
    vivazu --remove does from reading the store until the new one is in its
    place. Close it (or `replace`) to let go; a test's cleanup closes it."""

    def __init__(self, case, path):
        self.path = path
        self.fd = os.open(path, os.O_RDWR)
        case.addCleanup(self.close)
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        self.inode = os.fstat(self.fd).st_ino

    def writer_waits(self):
        """True when some process waits for the lock on the store held
        ("N: -> FLOCK ... MAJ:MIN:INODE ..." in /proc/locks)."""
        with open("/proc/locks") as locks:
            return any("->" in line and "FLOCK" in line and f":{self.inode} " in line
                       for line in locks)

    def wait_for_writer(self, timeout=30):
        deadline = time.monotonic() + timeout
        while not self.writer_waits():
            if time.monotonic() > deadline:
                raise AssertionError(f"no writer waited for the lock on {self.path}")
            time.sleep(0.005)

    def replace(self, content):
        """Puts a new store with `content` in the old one's place, then lets
        go of the lock on the old one."""
        new = self.path + ".new"
        with open(new, "wb") as f:
            f.write(content)
        os.rename(new, self.path)
        self.close()

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
