"""The options every program takes as a Linux program: --help on standard
output with exit code 0, --version, and any other word that starts with "--"
refused with a usage line on standard error and exit code 2. The door's own
DOS-style words are not options of this kind."""

import os
import re
import subprocess
import unittest

from harness import SOURCE, BoardTestCase


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(rumour VERSION ([0-9.]+)", f.read()).group(1)


PROGRAMS = ["vivazu", "murmel", "pexhost"]


class ProgramOptionsTest(BoardTestCase):
    def run_alone(self, program, *args):
        # No terminal and nothing on standard input: what --help prints must
        # not depend on either.
        return self.run_program([self.install(program), *args], stdin=subprocess.DEVNULL,
                                start_new_session=True)

    def test_help_and_version_go_to_standard_output_and_end_0(self):
        version = project_version()
        cases = [
            # (program, word, what the first line of standard output reads)
            ("vivazu", "--help", r"Usage: vivazu <X> <Y> <COLOR> <OUTPUTFILE>$"),
            ("murmel", "--help", r"Usage: murmel \[node\] \[/N:<node>\]"),
            ("murmel", "-h", r"Usage: murmel \[node\] \[/N:<node>\]"),
            ("pexhost", "--help", r"usage: pexhost \[OPTION...\] PLUGIN"),
        ] + [(program, "--version", r"%s \(rumour\) %s$" % (program, re.escape(version)))
             for program in PROGRAMS]
        for program, word, first_line in cases:
            done = self.run_alone(program, word)
            label = (program, word)
            self.assertEqual((done.returncode, done.stderr), (0, b""), label)
            text = done.stdout.decode()
            self.assertRegex(text.splitlines()[0], first_line, label)
            self.assertTrue(text.endswith("\n") and "\r" not in text, label)
            if word != "--version":
                self.assertIn("--version", text, label)
                self.assertLessEqual(max(len(line) for line in text.splitlines()), 80, label)
        # Nothing was read or written beside the programs.
        self.assertEqual(sorted(os.listdir(self.board)), sorted(PROGRAMS))

    def test_an_unknown_long_option_is_refused_with_a_usage_line(self):
        for program in PROGRAMS:
            for word in ("--bogus", "--HELP", "--help=yes"):
                done = self.run_alone(program, word)
                label = (program, word)
                self.assertEqual((done.returncode, done.stdout), (2, b""), label)
                text = done.stderr.decode()
                self.assertIn(word, text.splitlines()[0], label)
                self.assertRegex(text, r"(?m)^[Uu]sage: %s " % program, label)

    def test_the_doors_own_words_are_no_long_options(self):
        # "murmel ?" keeps its help screen, on standard error without a
        # terminal; a bare "--" and "-?" are the door's words as before.
        for word in ("?", "-?"):
            done = self.run_alone("murmel", word)
            self.assertEqual((done.returncode, done.stdout), (0, b""), word)
            self.assertIn(b"Usage   : murmel [options]", done.stderr, word)
        done = self.run_alone("vivazu", "--")
        self.assertEqual((done.returncode, done.stdout),
                         (0, b"Usage : VIVAZU.EXE <X> <Y> <COLOR> <OUTPUTFILE>\r\n"))


if __name__ == "__main__":
    unittest.main()
