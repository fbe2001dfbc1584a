"""Files in directories others may write: a symbolic link planted where the
programs make or replace a file is never followed, and a FIFO where a file
belongs never holds a program."""

import os
import stat
import subprocess
import unittest

from harness import FIELD, BoardTestCase, DoorTestCase, exitinfo

# Planting needs a link that belongs to someone else, which only root can
# give away.
PLANTER = 4242
needs_root = unittest.skipUnless(os.geteuid() == 0, "only root can plant another user's link")


def plant_link(target, path):
    """A symbolic link at `path` to `target`, as another user of the board
    would leave it."""
    os.symlink(target, path)
    os.lchown(path, PLANTER, PLANTER)


class DoorPlantedLinkTest(DoorTestCase):
    def call(self, reaches_field=True):
        """A call in which the caller adds a rumour: (exit code, stderr)."""
        process, caller = self.start()
        if reaches_field:
            caller.wait_for(FIELD)
            caller.send(b"Hello board\r")
        code, _, err = self.finish(process)
        return code, err

    @needs_root
    def test_a_planted_link_is_never_followed(self):
        # name planted, whether its target exists, door's exit code
        cases = [
            ("EXITINFO.BBS.new", True, 0),  # where the record's write-back once went
            # Not read through either: the call has no record.
            ("EXITINFO.BBS", True, 7),
            # The board relies on the activity file: a run-time error.
            (os.path.join("bbs", "USERDOES.1"), True, 1),
            (os.path.join("bbs", "USERDOES.1"), False, 1),
            ("proboard.log", True, 0),
            ("proboard.log", False, 0),
            ("VIVAZU.DAT", True, 0),
            ("VIVAZU.DAT", False, 0),
        ]
        record = exitinfo()
        target = self.path("target")
        for name, target_exists, exit_code in cases:
            with self.subTest(name=name, target_exists=target_exists):
                for leftover in {"target", "EXITINFO.BBS", *(case[0] for case in cases)}:
                    if os.path.lexists(self.path(leftover)):
                        os.remove(self.path(leftover))
                self.write("EXITINFO.BBS", record)
                # The target holds a record, so a link at EXITINFO.BBS can be
                # read through; it must never be written.
                if target_exists:
                    self.write("target", record)
                    os.utime(target, ns=(10**18, 10**18))
                if name == "EXITINFO.BBS":
                    os.remove(self.path(name))
                plant_link(target, self.path(name))

                code, err = self.call(reaches_field=exit_code == 0)
                self.assertEqual(code, exit_code, err[-300:])
                self.assertEqual(os.path.exists(target), target_exists)
                if target_exists:
                    self.assertTrue(self.read("target") == record, "target changed")
                    self.assertEqual(os.stat(target).st_mtime_ns, 10**18, "target written")
                if exit_code == 0:
                    # The record still went back, as a file of its own.
                    self.assertFalse(os.path.islink(self.path("EXITINFO.BBS")))
                    self.assertEqual(len(self.read("EXITINFO.BBS")), len(record))
                elif exit_code == 7:
                    self.assertIn(b"EXITINFO.BBS NOT FOUND!", err)
                    self.assertTrue(os.path.islink(self.path("EXITINFO.BBS")))
                    self.assertLogged("refused the symbolic link " + self.path("EXITINFO.BBS"))
                else:
                    self.assertIn(b"DOS Error (File access denied)", err)
                # No file of the program's own is left beside the record.
                self.assertEqual(sorted(n for n in os.listdir(self.board)
                                        if n.startswith("EXITINFO")),
                                 sorted({"EXITINFO.BBS", name} & {"EXITINFO.BBS",
                                                                  "EXITINFO.BBS.new"}))


class DoorFifoTest(DoorTestCase):
    def test_a_fifo_where_a_file_belongs_ends_as_for_a_missing_file(self):
        # place, message on standard error or None, exit code, rumour stored
        cases = [
            ("DORINFO1.DEF", b"ERROR READING DORINFO1.DEF", 7, False),
            ("EXITINFO.BBS", b"EXITINFO.BBS NOT FOUND!", 7, False),
            ("VIVAZU.CTL", b"VIVAZU.CTL not found", 1, False),
            ("MURMEL.ANS", None, 0, True),  # no screen: the field still comes
            ("VIVAZU.DAT", None, 0, False),  # the rumour is lost, the call ends
        ]
        originals = {name: self.read(name) for name, *_ in cases if os.path.exists(self.path(name))}
        for name, message, exit_code, stored in cases:
            with self.subTest(name=name):
                if os.path.exists(self.path(name)):
                    os.remove(self.path(name))
                os.mkfifo(self.path(name))
                process, caller = self.start()
                if exit_code == 0:
                    caller.wait_for(FIELD)
                    caller.send(b"Hello board\r")
                code, _, err = self.finish(process)
                self.assertEqual(code, exit_code, err)
                if message is not None:
                    self.assertIn(message, err)
                self.assertEqual(os.path.exists(self.path("VIVAZU.DAT"))
                                 and not self.is_fifo("VIVAZU.DAT"), stored)
                if stored:
                    self.assertEqual(self.read("VIVAZU.DAT"), b"Hello board\r\n")
                    os.remove(self.path("VIVAZU.DAT"))
                os.remove(self.path(name))
                if name in originals:
                    self.write(name, originals[name])

    def is_fifo(self, name):
        return stat.S_ISFIFO(os.lstat(self.path(name)).st_mode)


class VivazuFileTest(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.vivazu = self.install("vivazu")

    def pick(self, output):
        return subprocess.run([self.vivazu, "1", "1", "7", output], cwd=self.board,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)

    def test_a_fifo_as_the_store_counts_as_no_store(self):
        os.mkfifo(self.path("VIVAZU.DAT"))
        result = self.pick("out.ans")
        self.assertEqual((result.returncode, result.stdout), (0, b"VIVAZU.DAT not found\r\n"))
        self.assertFalse(os.path.exists(self.path("out.ans")))

    def test_output_into_a_fifo(self):
        self.write("VIVAZU.DAT", b"a rumour\r\n")
        fifo = self.path("out.ans")
        os.mkfifo(fifo)
        # Nobody reads: an error at once, drive not ready.
        result = self.pick("out.ans")
        self.assertEqual(result.returncode, 152)
        self.assertRegex(result.stdout, rb"^Runtime error 152 at [0-9A-F]{4}:[0-9A-F]{4}\r\n$")
        # A reader there (a sysop's pipe) gets the rumour.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        result = self.pick("out.ans")
        self.assertEqual((result.returncode, result.stdout), (0, b""))
        self.assertEqual(os.read(reader, 100), b"\x1b[1;1H\x1b[0;37ma rumour\r\n")

    @needs_root
    def test_a_planted_output_link_is_never_followed(self):
        self.write("VIVAZU.DAT", b"a rumour\r\n")
        for target_exists in (True, False):
            with self.subTest(target_exists=target_exists):
                target = self.path("target")
                if target_exists:
                    self.write("target", b"precious")
                plant_link(target, self.path("out.ans"))
                result = self.pick("out.ans")
                self.assertEqual(result.returncode, 5)
                self.assertRegex(result.stdout, rb"^Runtime error 005 at ")
                self.assertEqual(os.path.exists(target), target_exists)
                if target_exists:
                    self.assertEqual(self.read("target"), b"precious")
                    os.remove(target)
                os.remove(self.path("out.ans"))

    def test_an_own_link_to_standard_output_is_followed(self):
        # /dev/stdout is root's link into /proc: a sysop may name it.
        self.write("VIVAZU.DAT", b"a rumour\r\n")
        result = self.pick("/dev/stdout")
        self.assertEqual((result.returncode, result.stdout),
                         (0, b"\x1b[1;1H\x1b[0;37ma rumour\r\n"))


if __name__ == "__main__":
    unittest.main()
