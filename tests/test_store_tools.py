"""The sysop's tools for the store, as a sysop runs them on a live board:
vivazu --list, --remove and --add, while writers append at the same time."""

import os
import subprocess
import unittest

from harness import FIELD, BoardTestCase, DoorTestCase, StoreRewrite

STORE = (b"The sysop sleeps at noon\r\n"
         b"Caf\x82 \xc9\xcd\xbb \x1b[31mred\r\n"
         b"lone\rCR\n"
         b"\x1ahidden\r\n")

USAGE = 2


class StoreToolsTest(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.vivazu = self.install("vivazu")

    def tool(self, *args, **kwargs):
        return self.run_program([self.vivazu, *args], **kwargs)

    def test_list_remove_and_add(self):
        store = self.path("VIVAZU.DAT")
        removed = b"Removed %d of 4 rumours; the old store is " + store.encode() + b".bak\n"
        # (words, store before or None, exit code, standard output, a part of
        #  standard error, store after, backup after or None)
        cases = [
            (["--list"], STORE, 0,
             "     1\tThe sysop sleeps at noon\n"
             "     2\tCafé ╔═╗ ←[31mred\n"
             "     3\tlone\n"
             "     4\tCR◙\n".encode(), b"", STORE, None),
            (["--list"], b"", 0, b"", b"", b"", None),
            (["--list"], b"x" * 300 + b"\r\n", 0, b"     1\t" + b"x" * 255 + b"\n", b"",
             b"x" * 300 + b"\r\n", None),
            (["--list"], None, 1, b"", store.encode() + b": No such file or directory",
             None, None),
            (["--list", "extra"], STORE, USAGE, b"", b"Usage: vivazu --list", STORE, None),
            (["--remove", "2"], STORE, 0, removed % 1,  b"",
             b"The sysop sleeps at noon\r\nlone\rCR\n\x1ahidden\r\n", STORE),
            (["--remove", "4", "1", "4"], STORE, 0, removed % 2, b"",
             b"Caf\x82 \xc9\xcd\xbb \x1b[31mred\r\nlone\r\x1ahidden\r\n", STORE),
            (["--remove", "5"], STORE, 1, b"",
             b"there is no rumour 5 in " + store.encode() + b" (it has 4); nothing was removed",
             STORE, None),
            (["--remove"], STORE, USAGE, b"", b"Usage: vivazu --remove N...", STORE, None),
            (["--remove", "0"], STORE, USAGE, b"", b"not a rumour's number: 0", STORE, None),
            (["--remove", "1-3"], STORE, USAGE, b"", b"not a rumour's number: 1-3", STORE,
             None),
            (["--remove", "1"], None, 1, b"", store.encode() + b": No such file or directory",
             None, None),
            (["--add", "Café ╔═╗"], b"old\r\n\x1a", 0, b"", b"", b"old\r\nCaf\x82 \xc9\xcd\xbb\r\n",
             None),
            (["--add", "first"], None, 0, b"", b"", b"first\r\n", None),
            (["--add", "x" * 255], b"", 0, b"", b"", b"x" * 255 + b"\r\n", None),
            (["--add", "x" * 256], b"", USAGE, b"", b"at most 255 characters", b"", None),
            (["--add", "two\nlines"], b"", USAGE, b"", b"without control characters", b"",
             None),
            (["--add", "5 €"], b"", USAGE, b"", b"code page 437 does not have", b"", None),
            (["--add", ""], b"", USAGE, b"", b"cannot be empty", b"", None),
            (["--add", "two", "words"], b"", USAGE, b"", b"quote it", b"", None),
        ]
        for words, before, code, out, err, after, backup in cases:
            with self.subTest(words=words, before=before):
                for name in ("VIVAZU.DAT", "VIVAZU.DAT.bak"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                if before is not None:
                    self.write("VIVAZU.DAT", before)
                result = self.tool(*words)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(result.stdout, out)
                self.assertIn(err, result.stderr)
                self.assertEqual(result.stderr == b"", err == b"")
                if after is None:
                    self.assertFalse(os.path.exists(store))
                else:
                    self.assertEqual(self.read("VIVAZU.DAT"), after)
                if backup is None:
                    self.assertFalse(os.path.exists(store + ".bak"))
                else:
                    self.assertEqual(self.read("VIVAZU.DAT.bak"), backup)
                self.assertEqual(set(os.listdir(self.board)) - {"vivazu"},
                                 {n for n in ("VIVAZU.DAT", "VIVAZU.DAT.bak")
                                  if os.path.exists(self.path(n))})

    def test_check_names_every_line_no_writer_writes_whole(self):
        store = self.path("VIVAZU.DAT")
        good = b"good\r\n"
        # (store, its lines, exit code, the report's lines between the count
        #  and the file system)
        cases = [
            (b"", 0, 0, []),
            (good + b"\xff caf\x82 " + b"x" * 248 + b"\r\n" + b"\x1ajunk\0\r", 2, 0, []),
            (good + b"torn\0\0\0line\r\n" + good, 3, 1, [b"line 2: a NUL byte"]),
            (good + b"esc \x1b[31m\r\n" + good, 3, 1, [b"line 2: control byte 0x1B"]),
            (good + b"del \x7f\r\n", 2, 1, [b"line 2: control byte 0x7F"]),
            (good + b"y" * 256 + b"\r\n", 2, 1,
             [b"line 2: 256 characters, more than a writer writes (255)"]),
            (good + b"cut off", 2, 1, [b"line 2: no CR LF at its end"]),
            (good + b"half\r" + good, 3, 1, [b"line 2: no CR LF at its end"]),
            (b"glued\n\0\0" + good + b"last\r", 2, 1,
             [b"line 1: a NUL byte; control byte 0x0A", b"line 2: no CR LF at its end"]),
        ]
        for content, count, code, bad in cases:
            with self.subTest(content=content):
                self.write("VIVAZU.DAT", content)
                result = self.tool("--check")
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(result.stderr, b"")
                lines = result.stdout.split(b"\n")
                self.assertEqual(lines[0], b"%s: %d %s" % (store.encode(), count,
                                                          b"line" if count == 1 else b"lines"))
                self.assertEqual(lines[1:1 + len(bad)], bad)
                self.assertEqual(lines[1 + len(bad)], b"file system: local")
                numbers = b" ".join(line.split(b":")[0][5:] for line in bad)
                self.assertEqual(lines[2 + len(bad):], [
                    b"no bad lines" if not bad else
                    b"%d bad line%s: vivazu --remove %s takes %s out" % (
                        len(bad), b"" if len(bad) == 1 else b"s", numbers,
                        b"it" if len(bad) == 1 else b"them"), b""])
                if bad:
                    # The numbers are those --remove takes: after it, the store is clean.
                    removed = self.tool("--remove", *numbers.decode().split())
                    self.assertEqual(removed.returncode, 0, removed.stderr)
                    self.assertEqual(self.tool("--check").returncode, 0)

        os.remove(store)
        result = self.tool("--check")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"vivazu: cannot check " + store.encode() + b": No such file or directory",
                      result.stderr)

    def test_the_picker_and_its_other_words_are_as_before(self):
        self.write("VIVAZU.DAT", b"only one\r\n")
        result = self.tool("1", "2", "14", "out.ans")
        self.assertEqual((result.returncode, result.stdout), (0, b""))
        self.assertEqual(self.read("out.ans"), b"\x1b[2;1H\x1b[1;33monly one\r\n")
        result = self.tool("--lists")
        self.assertEqual(result.returncode, USAGE)
        self.assertIn(b"--lists", result.stderr)

    def test_the_store_is_found_whatever_the_case_of_its_name(self):
        self.write("vivazu.dat", b"one\r\ntwo\r\n")
        self.assertEqual(self.tool("--remove", "1").returncode, 0)
        self.assertEqual(self.tool("--add", "three").returncode, 0)
        self.assertEqual(sorted(os.listdir(self.board)), ["vivazu", "vivazu.dat",
                                                          "vivazu.dat.bak"])
        self.assertEqual(self.read("vivazu.dat"), b"two\r\nthree\r\n")

    def test_a_rewrite_keeps_the_stores_permissions_and_group(self):
        self.write("VIVAZU.DAT", b"one\r\ntwo\r\n")
        store = self.path("VIVAZU.DAT")
        os.chmod(store, 0o664)
        group = 4242 if os.geteuid() == 0 else os.getegid()
        os.chown(store, -1, group)
        self.assertEqual(self.tool("--remove", "1").returncode, 0)
        for path in (store, store + ".bak"):
            info = os.stat(path)
            self.assertEqual((info.st_mode & 0o7777, info.st_gid), (0o664, group), path)

    def test_a_rewrite_that_fails_changes_nothing_and_is_logged(self):
        self.write("VIVAZU.DAT", b"one\r\ntwo\r\n")
        os.mkdir(self.path("VIVAZU.DAT.bak"))  # no backup can take its place
        result = self.tool("--remove", "1")
        self.assertEqual(result.returncode, 1)
        backup = self.path("VIVAZU.DAT.bak")
        self.assertIn(b"cannot remove rumours from " + self.path("VIVAZU.DAT").encode(),
                      result.stderr)
        self.assertIn(backup.encode() + b": Is a directory", result.stderr)
        self.assertLogged("vivazu", "cannot remove rumours", backup, "Is a directory")
        self.assertEqual(self.read("VIVAZU.DAT"), b"one\r\ntwo\r\n")
        self.assertEqual(sorted(os.listdir(self.board)),
                         ["VIVAZU.DAT", "VIVAZU.DAT.bak", "vivazu"])

    def test_removing_while_32_writers_append_loses_and_tears_no_line(self):
        # Every writer is a process of its own that appends through the
        # store's append, the one the door and MURMEL.PEX use; each waits for
        # a word on its standard input, so all start while the sysop removes.
        seeds = 2000
        self.write("VIVAZU.DAT", b"".join(b"seed %d\r\n" % i for i in range(seeds)))
        writers, lines = 32, 25
        script = ('read go; i=0; while [ $i -lt %d ]; do "$0" --add "writer $1 line $i" || '
                  'exit 1; i=$((i+1)); done' % lines)
        processes = []
        for w in range(writers):
            process = subprocess.Popen(["sh", "-c", script, self.vivazu, str(w)],
                                       stdin=subprocess.PIPE, cwd=self.board)
            self.addCleanup(process.wait)
            self.addCleanup(process.kill)
            processes.append(process)
        for process in processes:
            process.stdin.write(b"go\n")
            process.stdin.close()
        # Each removal takes the first line, a seed while fewer than `seeds`
        # have gone; they go on until every writer has finished. A pick
        # between them is always a whole rumour.
        removals = 0
        while removals == 0 or any(p.poll() is None for p in processes):
            self.assertLess(removals, seeds)
            result = self.tool("--remove", "1")
            self.assertEqual(result.returncode, 0, result.stderr)
            removals += 1
            self.assertEqual(self.tool("1", "1", "-1", "out.ans").returncode, 0)
            self.assertRegex(self.read("out.ans"),
                             rb"^\x1b\[1;1H(seed \d+|writer \d+ line \d+)\r\n$")
        for process in processes:
            self.assertEqual(process.wait(), 0)

        content = self.read("VIVAZU.DAT")
        self.assertTrue(content.endswith(b"\r\n"))
        stored = content[:-2].split(b"\r\n")
        expected = [b"seed %d" % i for i in range(removals, seeds)]
        expected += [b"writer %d line %d" % (w, i) for w in range(writers) for i in range(lines)]
        self.assertEqual(sorted(stored), sorted(expected))
        # The seeds keep their order, and each writer's lines theirs.
        self.assertEqual([line for line in stored if line.startswith(b"seed")],
                         expected[:seeds - removals])
        for w in range(writers):
            own = [line for line in stored if line.startswith(b"writer %d " % w)]
            self.assertEqual(own, [b"writer %d line %d" % (w, i) for i in range(lines)])
        backup = self.read("VIVAZU.DAT.bak")
        self.assertTrue(backup.endswith(b"\r\n"))
        self.assertTrue(all(line.startswith((b"seed ", b"writer "))
                            for line in backup[:-2].split(b"\r\n")))


class DoorDuringARewriteTest(DoorTestCase):
    def test_a_door_that_opened_the_store_before_a_rewrite_stores_in_the_new_one(self):
        self.write("VIVAZU.DAT", b"old one\r\nold two\r\n")
        rewrite = StoreRewrite(self, self.path("VIVAZU.DAT"))
        process, caller = self.start()
        caller.wait_for(FIELD)
        caller.send(b"typed during the rewrite\r")
        rewrite.wait_for_writer()  # the door has the old store open
        rewrite.replace(b"old two\r\n")
        code, _, err = self.finish(process)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read("VIVAZU.DAT"), b"old two\r\ntyped during the rewrite\r\n")


class WriterDuringAReplacementTest(BoardTestCase):
    def test_a_writer_waiting_for_the_lock_appends_to_the_store_that_replaced_it(self):
        vivazu = self.install("vivazu")
        store = self.path("VIVAZU.DAT")

        def rename_over(content):
            with open(store + ".new", "wb") as f:
                f.write(content)
            os.rename(store + ".new", store)

        def keep_old_as_link(content):  # the old file keeps a name: link count 1
            os.link(store, self.path("VIVAZU.OLD"))
            rename_over(content)

        def remove_and_write(content):  # the old file has no name left
            os.remove(store)
            with open(store, "wb") as f:
                f.write(content)

        for replace in (rename_over, keep_old_as_link, remove_and_write):
            with self.subTest(replace=replace.__name__):
                for name in ("VIVAZU.DAT", "VIVAZU.OLD"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                self.write("VIVAZU.DAT", b"old one\r\nold two\r\n")
                rewrite = StoreRewrite(self, store)
                writer = subprocess.Popen([vivazu, "--add", "stored meanwhile"],
                                          cwd=self.board, stderr=subprocess.PIPE)
                rewrite.wait_for_writer()
                replace(b"new one\r\n")
                rewrite.close()
                _, err = writer.communicate(timeout=30)
                self.assertEqual(writer.returncode, 0, err)
                self.assertEqual(self.read("VIVAZU.DAT"), b"new one\r\nstored meanwhile\r\n")
                if replace is keep_old_as_link:
                    self.assertEqual(self.read("VIVAZU.OLD"), b"old one\r\nold two\r\n")


if __name__ == "__main__":
    unittest.main()
