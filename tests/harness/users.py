"""Another user of the board, who plants symbolic links in directories the
programs share, and a store the programs cannot write."""

import fcntl
import os
import pwd
import subprocess
import tempfile
import unittest

# The second user's name, made with useradd the first time a test needs it
# (tests run as root in CI) and kept for later runs.
SECOND_USER = "rumour-planter"

needs_root = unittest.skipUnless(os.geteuid() == 0, "only root can act as a second user")


def second_user():
    """The second user's passwd entry; made when missing. Tests of several
    processes may ask at once: the check and useradd run under one lock."""
    lock_path = os.path.join(tempfile.gettempdir(), "rumour-second-user.lock")
    with open(lock_path, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            return pwd.getpwnam(SECOND_USER)
        except KeyError:
            subprocess.run(["useradd", "--system", "--no-create-home", "--shell",
                            "/usr/sbin/nologin", SECOND_USER], check=True, capture_output=True)
            return pwd.getpwnam(SECOND_USER)


def plant_link(target, path):
    """A symbolic link at `path` to `target` that belongs to the second user,
    as he leaves it in a directory he may write."""
    user = second_user()
    os.symlink(target, path)
    os.lchown(path, user.pw_uid, user.pw_gid)


def root_only_file(path, data):
    """A file only root may read (mode 0600), holding `data`."""
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, 0o600)
    os.chown(path, 0, 0)


def read_only(path):
    """The command prefix that runs a program with the file at `path` not
    writable by it: root writes any file, so for root the file is mounted
    read-only in a mount namespace of the program's own; any other user
    loses the write bits."""
    if os.geteuid() != 0:
        os.chmod(path, 0o444)
        return []
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount --bind -o ro "$0" "$0" && exec "$@"', path]
