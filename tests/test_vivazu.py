"""The picker as a board runs it: arguments, the store in its own directory,
the output file, messages and exit codes."""

import collections
import os
import unittest

from harness import BoardTestCase


class VivazuTest(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.vivazu = self.install("vivazu")

    def pick(self, *args):
        return self.run_program([self.vivazu, *args])

    def test_usage_line_for_too_few_parameters(self):
        for args in ([], ["1", "2", "3"]):
            result = self.pick(*args)
            self.assertEqual(result.stdout, b"Usage : VIVAZU.EXE <X> <Y> <COLOR> <OUTPUTFILE>\r\n")
            self.assertEqual(result.returncode, 0)
        self.assertEqual(sorted(os.listdir(self.board)), ["vivazu"])

    def test_output_file_holds_position_colour_and_the_line(self):
        self.write("VIVAZU.DAT", b"The sysop sleeps at noon\r\n")
        cases = [
            (["10", "5", "14"], b"\x1b[5;10H\x1b[1;33mThe sysop sleeps at noon\r\n"),
            (["10", "5", "16"], b"\x1b[5;10HThe sysop sleeps at noon\r\n"),
            (["10", "5", "-1"], b"\x1b[5;10HThe sysop sleeps at noon\r\n"),
            (["x", "5", "red"], b"\x1b[5;0H\x1b[0;30mThe sysop sleeps at noon\r\n"),
            (["$a", "-2", "$F"], b"\x1b[-2;10H\x1b[1;37mThe sysop sleeps at noon\r\n"),
            (["65546", "5", "1"], b"\x1b[5;10H\x1b[0;34mThe sysop sleeps at noon\r\n"),
        ]
        for args, expected in cases:
            result = self.pick(*args, "out.ans", "ignored")
            self.assertEqual((result.returncode, result.stdout), (0, b""), args)
            self.assertEqual(self.read("out.ans"), expected, args)

    def test_store_name_matches_without_regard_to_case(self):
        self.write("vivazu.dat", b"lower case store\r\n")
        self.pick("1", "1", "7", "OUT.ANS")
        self.assertEqual(self.read("OUT.ANS"), b"\x1b[1;1H\x1b[0;37mlower case store\r\n")

    def test_store_is_found_in_the_programs_directory_not_the_current_one(self):
        self.write("VIVAZU.DAT", b"from the board\r\n")
        elsewhere = self.path("elsewhere")
        os.mkdir(elsewhere)
        with open(os.path.join(elsewhere, "VIVAZU.DAT"), "wb") as f:
            f.write(b"wrong store\r\n")
        result = self.run_program([self.vivazu, "1", "1", "7", "out.ans"], cwd=elsewhere)
        self.assertEqual(result.returncode, 0)
        with open(os.path.join(elsewhere, "out.ans"), "rb") as f:
            self.assertTrue(f.read().endswith(b"from the board\r\n"))

    def test_missing_store_leaves_the_output_untouched(self):
        self.write("out.ans", b"old screen")
        result = self.pick("1", "1", "7", "out.ans")
        self.assertEqual((result.returncode, result.stdout), (0, b"VIVAZU.DAT not found\r\n"))
        self.assertEqual(self.read("out.ans"), b"old screen")

    def test_store_line_rules(self):
        cases = [
            (b"", b""),
            (b"\x1a", b""),
            (b"no line end", b"no line end"),
            (b"a" * 300 + b"\r\n", b"a" * 255),
            (b"only this\r\n\x1ahidden one\r\nhidden two\r\n", b"only this"),
        ]
        for store, line in cases:
            self.write("VIVAZU.DAT", store)
            for _ in range(5):
                self.assertEqual(self.pick("2", "3", "4", "out.ans").returncode, 0)
                self.assertEqual(self.read("out.ans"), b"\x1b[3;2H\x1b[0;31m" + line + b"\r\n")

    def test_every_line_is_equally_likely(self):
        self.write("VIVAZU.DAT", b"first\r\nsecond\r\n")
        seen = collections.Counter()
        for _ in range(200):
            self.pick("1", "1", "7", "out.ans")
            seen[self.read("out.ans")[len(b"\x1b[1;1H\x1b[0;37m"):-2]] += 1
        self.assertEqual(set(seen), {b"first", b"second"})
        # Binomial(200, 1/2): fewer than 60 of either happens about once in 10^8 runs.
        self.assertGreater(min(seen.values()), 60)

    def test_stores_beyond_32767_lines(self):
        count = 100000
        self.write("VIVAZU.DAT", b"".join(b"rumour %d\r\n" % i for i in range(1, count + 1)))
        picks = set()
        for _ in range(20):
            self.pick("1", "1", "-1", "out.ans")
            out = self.read("out.ans")
            self.assertTrue(out.startswith(b"\x1b[1;1Hrumour "), out)
            picks.add(int(out[len(b"\x1b[1;1Hrumour "):-2]))
        self.assertTrue(all(1 <= p <= count for p in picks))
        # Two thirds of the lines lie beyond 32767; twenty picks all below it
        # happen about once in 10^10 runs.
        self.assertGreater(max(picks), 32767)

    def test_a_pick_from_a_store_of_many_blocks_is_its_whole_line(self):
        # About 2 MB of lines of 1 to 300 characters, with lone LFs and a
        # Ctrl-Z near the end: line ends and long lines fall across the
        # picker's 256 KiB reads at places of every kind.
        lines, expected = [], {}
        for number in range(1, 14001):
            text = b"%d:" % number + b"\n" * (number % 7 == 0)
            text += bytes(97 + (number + i) % 26 for i in range(number * 37 % 300))
            lines.append(text + b"\r\n")
            expected[number] = text[:255]
        hidden = b"".join(b"hidden %d\r\n" % n for n in range(100))
        self.write("VIVAZU.DAT", b"".join(lines) + b"\x1a" + hidden)
        picked = set()
        for _ in range(30):
            self.assertEqual(self.pick("1", "1", "-1", "out.ans").returncode, 0)
            line = self.read("out.ans")[len(b"\x1b[1;1H"):-2]
            number = int(line.split(b":")[0])
            self.assertEqual(line, expected[number])
            picked.add(number)
        # Thirty picks of 14,000 lines repeat one in about one run of 30;
        # fewer than 20 different lines would take ten repeats.
        self.assertGreater(len(picked), 20)

    def test_io_errors_end_with_the_runtime_error_line_and_dos_number(self):
        self.write("VIVAZU.DAT", b"a rumour\r\n")
        os.mkdir(self.path("adir"))
        for target, code in [("nodir/out.ans", 3), ("adir", 5), ("/dev/full", 101)]:
            result = self.pick("1", "1", "7", target)
            self.assertEqual(result.returncode, code, target)
            self.assertRegex(result.stdout,
                             rb"^Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\r\n$" % code)

    def test_a_store_that_fails_to_read_says_why(self):
        # Reading /proc/self/mem from its start fails with EIO, as a disk or
        # a file server that lost the file does; the link is the sysop's own.
        os.symlink("/proc/self/mem", self.path("VIVAZU.DAT"))
        result = self.pick("1", "1", "7", "out.ans")
        self.assertEqual(result.returncode, 100)
        self.assertRegex(result.stdout, rb"^Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\r\n$")
        reason = b"cannot read " + self.path("VIVAZU.DAT").encode() + b": Input/output error"
        self.assertEqual(result.stderr, b"vivazu: " + reason + b"\n")
        self.assertLogged("vivazu[", reason.decode())
        self.assertFalse(os.path.exists(self.path("out.ans")))

    def test_a_store_the_file_system_fails_to_open_is_an_error_not_absent(self):
        # strace makes the store's open or its lock fail the way a file server
        # that lost the file or its locks does; only absence is "not found".
        self.write("VIVAZU.DAT", b"a rumour\r\n")
        store = self.path("VIVAZU.DAT")
        cases = [
            ("openat", "EIO", b"Input/output error"),
            ("openat", "ESTALE", b"Stale file handle"),
            ("openat", "ETIMEDOUT", b"Connection timed out"),
            ("flock", "ENOLCK", b"No locks available"),
            ("openat", "ENOENT", None),
        ]
        for call, error, reason in cases:
            result = self.run_program(["strace", "-f", "-o", "/dev/null", "-e", "trace=" + call,
                                       "-e", f"inject={call}:error={error}", "-P", store,
                                       self.vivazu, "1", "1", "7", "out.ans"])
            self.assertFalse(os.path.exists(self.path("out.ans")), error)
            if reason is None:
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, b"VIVAZU.DAT not found\r\n", b""), error)
                continue
            self.assertEqual(result.returncode, 100, error)
            self.assertRegex(result.stdout, rb"^Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\r\n$")
            message = b"cannot read " + store.encode() + b": " + reason
            self.assertEqual(result.stderr, b"vivazu: " + message + b"\n", error)
            self.assertLogged("vivazu[", message.decode())

    def test_a_directory_at_the_store_is_no_store(self):
        os.mkdir(self.path("VIVAZU.DAT"))
        result = self.pick("1", "1", "7", "out.ans")
        self.assertEqual((result.returncode, result.stdout), (0, b"VIVAZU.DAT not found\r\n"))
        self.assertFalse(os.path.exists(self.path("out.ans")))
        self.assertLogged("vivazu[", "refused to read " + self.path("VIVAZU.DAT"),
                          "a directory")


if __name__ == "__main__":
    unittest.main()
