"""The programs as a sysop installs them: `cmake --install` into a fresh
prefix, each installed program run from a board directory, the manual pages
rendered, and the Debian package's files and dependencies."""

import gzip
import os
import re
import shutil
import subprocess
import unittest

from harness import BUILD, SOURCE, ProgramTestCase, temporary_directory

PROGRAMS = ["murmel", "pexhost", "vivazu"]
PLUGINS = ["MURMEL.PEX", "SHOWSCR.PEX", "VIVAZU.PEX"]
PAGES = [program + ".1.gz" for program in PROGRAMS]
# The package may depend on the C and C++ run times, ncurses and adduser (for
# the group of the store), nothing else (a sanitizer build adds the
# sanitizers' run times).
RUN_TIME = {"libc6", "libgcc-s1", "libstdc++6", "libncursesw6", "libtinfo6", "adduser"}
SANITIZERS = {"libasan8", "libubsan1", "libasan6", "libasan5", "libubsan0"}


def sanitized_build():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as cache:
        return re.search(r"^RUMOUR_SANITIZE:BOOL=ON$", cache.read(), re.M) is not None


def installed_files(root):
    """Every file under `root`, as paths relative to it."""
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def expected_files(manual, documents):
    files = {"bin/" + program for program in PROGRAMS}
    files |= {"lib/rumour/" + plugin for plugin in PLUGINS}
    files |= {manual + "/man1/" + page for page in PAGES}
    files |= {documents + "/" + name for name in ["README.md", "copyright", "changelog.gz"]}
    examples = os.path.join(SOURCE, "examples")
    board = os.path.join(examples, "board")
    files |= {"share/rumour/board/" + name for name in installed_files(board)
              if name != "README.md"}
    # Every other folder of examples/ is documentation.
    files |= {documents + "/examples/" + name for name in installed_files(examples)
              if not name.startswith("board/")}
    return files


class InstalledProgramsTest(ProgramTestCase):
    def setUp(self):
        super().setUp()
        root = temporary_directory(self, "install-")
        self.prefix = os.path.join(root, "prefix")
        self.board = os.path.join(root, "board")
        os.mkdir(self.board)
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", self.prefix],
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)

    def program(self, name):
        return os.path.join(self.prefix, "bin", name)

    def run_in(self, directory, args, env=None, **kwargs):
        environment = dict(os.environ)
        environment.pop("RUMOUR_HOME", None)
        environment.update(env or {})
        # A session of its own: no controlling terminal to draw a sysop's
        # screen on.
        return subprocess.run(args, cwd=directory, env=environment, capture_output=True,
                              timeout=60, start_new_session=True, stdin=subprocess.DEVNULL,
                              **kwargs)

    def put(self, directory, name, data):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)

    def test_the_tree_holds_programs_plug_ins_board_and_pages_and_nothing_else(self):
        self.assertEqual(installed_files(self.prefix),
                         expected_files("share/man", "share/doc/rumour"))
        for program in PROGRAMS:
            self.assertTrue(os.access(self.program(program), os.X_OK), program)

    def test_vivazu_finds_the_store_of_the_board_it_is_started_from(self):
        self.put(self.board, "VIVAZU.DAT", b"the board's own rumour\r\n")
        os.symlink(self.program("vivazu"), os.path.join(self.board, "vivazu"))
        elsewhere = temporary_directory(self, "elsewhere-")
        bin_directory = os.path.dirname(self.program("vivazu"))
        found = b"\x1b[5;10H\x1b[1;33mthe board's own rumour\r\n"
        cases = [
            # A link in the board's directory, by its path and relative to it.
            ("link by path", elsewhere, [os.path.join(self.board, "vivazu")], {}, found),
            ("link from the board", self.board, ["./vivazu"], {}, found),
            # The installed program with the board named in the environment.
            ("RUMOUR_HOME", elsewhere, [self.program("vivazu")],
             {"RUMOUR_HOME": self.board}, found),
            # Found through PATH: its own directory, which holds no store.
            ("PATH", self.board, ["vivazu"],
             {"PATH": bin_directory + ":" + os.environ.get("PATH", "")}, None),
        ]
        for label, directory, command, env, expected in cases:
            output = os.path.join(elsewhere, "RUMOUR.ANS")
            if os.path.exists(output):
                os.remove(output)
            done = self.run_in(directory, [*command, "10", "5", "14", output], env=env)
            self.assertEqual(done.returncode, 0, label)
            if expected is None:
                self.assertEqual(done.stdout, b"VIVAZU.DAT not found\r\n", label)
                self.assertFalse(os.path.exists(output), label)
            else:
                self.assertEqual(done.stdout, b"", label)
                with open(output, "rb") as f:
                    self.assertEqual(f.read(), expected, label)

    def test_the_copyright_file_is_the_licence_in_debians_form(self):
        documents = os.path.join(self.prefix, "share", "doc", "rumour")
        with open(os.path.join(documents, "copyright"), encoding="utf-8") as f:
            copyright_file = f.read()
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        holders = re.search(r"Copyright \(c\) (.*)", licence).group(1)
        self.assertIn("\nFiles: *\nCopyright: %s\nLicense: Expat\n" % holders, copyright_file)
        # The licence's permission text, one space in, empty lines as " .".
        text = licence[licence.index("Permission is hereby granted"):].strip()
        body = "\n".join(" " + line if line else " ." for line in text.splitlines())
        self.assertTrue(copyright_file.endswith(body + "\n"), copyright_file)

        with gzip.open(os.path.join(documents, "changelog.gz"), "rt", encoding="utf-8") as f:
            top = f.readline()
        with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
            version = re.search(r"project\(rumour VERSION ([0-9.]+)", f.read()).group(1)
        self.assertEqual(top, "rumour (%s) unstable; urgency=medium\n" % version)

    def test_murmel_shows_its_help_once_and_ends_0(self):
        os.symlink(self.program("murmel"), os.path.join(self.board, "murmel"))
        done = self.run_in(self.board, ["./murmel", "?"])
        self.assertEqual(done.returncode, 0, done.stderr)
        help_text = done.stderr.decode("cp437")
        self.assertIn("Usage   : murmel [options]", help_text)
        self.assertEqual(help_text.count("local testmode"), 1)

    def test_pexhost_help_and_an_installed_plug_in_by_its_bare_name(self):
        done = self.run_in(self.board, [self.program("pexhost"), "--help"])
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"--line SETTING", done.stdout)
        self.assertIn(b"none", done.stdout)

        system = temporary_directory(self, "system-")
        self.put(system, "VIVAZU.DAT", b"installed plug-in rumour\r\n")
        self.put(system, "NEWS.ANS", b"news of the day\r\n")
        for plugin, args, produced in [
            ("vivazu.pex", ["3", "4", "2", "OUT.ANS"], "OUT.ANS"),
            ("SHOWSCR.PEX", ["NEWS"], None),
        ]:
            done = self.run_in(self.board, [self.program("pexhost"), "--line", "stdio",
                                            "--system", system, plugin, *args])
            self.assertEqual((done.returncode, done.stderr), (0, b""), plugin)
            if produced:
                with open(os.path.join(self.board, produced), "rb") as f:
                    self.assertEqual(f.read(), b"\x1b[4;3H\x1b[0;32minstalled plug-in rumour")
            else:
                self.assertEqual(done.stdout, b"news of the day\r\n")

    def render(self, page):
        """The page as `man` shows it on an 80-column terminal, and its
        warnings."""
        path = os.path.join(self.prefix, "share", "man", "man1", page)
        done = subprocess.run(["man", "--warnings", "-l", path], capture_output=True,
                              timeout=60, env={**os.environ, "MANWIDTH": "80"})
        self.assertEqual(done.returncode, 0, page)
        # Bold and underline come as overstrikes when not on a terminal.
        return re.sub(r".\x08", "", done.stdout.decode()), done.stderr.decode()

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_every_option_the_programs_name_is_in_their_pages(self):
        pexhost = self.run_in(self.board, [self.program("pexhost"), "--help"]).stdout.decode()
        murmel = self.run_in(self.board, [self.program("murmel"), "?"]).stderr.decode("cp437")
        vivazu = self.run_in(self.board, [self.program("vivazu"), "--help"]).stdout.decode()
        named = {
            "pexhost.1.gz": set(re.findall(r"--[a-z]+", pexhost)),
            "murmel.1.gz": (set(re.findall(r"/(?:[A-Z]\b:?|24)", murmel)) |
                            {"!", "?", "-h", "--help", "--version"}),
            "vivazu.1.gz": (set(re.findall(r"<([A-Z]+)>", vivazu)) |
                            set(re.findall(r"--[a-z]+", vivazu))),
        }
        self.assertGreaterEqual(len(named["pexhost.1.gz"]), 11)
        self.assertGreaterEqual(len(named["murmel.1.gz"]), 10)
        self.assertEqual(len(named["vivazu.1.gz"]), 10)
        for page, options in named.items():
            text, _ = self.render(page)
            for option in options:
                self.assertIn(option, text, page)

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_each_manual_page_renders_without_warnings(self):
        for page in PAGES:
            text, warnings = self.render(page)
            self.assertEqual(warnings, "", page)
            program = page.split(".")[0]
            for heading in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                            "FILES", "EXAMPLES"]:
                self.assertRegex(text, r"(?m)^%s$" % heading, page)
            self.assertIn(program, text)
            self.assertLessEqual(max(len(line) for line in text.splitlines()), 80, page)


@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"),
                     "cpack or dpkg-deb is missing")
class DebianPackageTest(unittest.TestCase):
    def test_the_package_holds_the_installed_tree_under_usr_and_needs_only_run_times(self):
        out = temporary_directory(self, "deb-")
        done = subprocess.run(["cpack", "-G", "DEB", "--config",
                               os.path.join(BUILD, "CPackConfig.cmake"), "-B", out],
                              capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        packages = [name for name in os.listdir(out) if name.endswith(".deb")]
        self.assertEqual(len(packages), 1, packages)
        package = os.path.join(out, packages[0])

        listing = subprocess.run(["dpkg-deb", "-c", package], capture_output=True, check=True)
        files = set()
        for line in listing.stdout.decode().splitlines():
            if not line.startswith("d"):
                files.add(line.split()[-1].removeprefix("./usr/"))
        self.assertEqual(files, expected_files("share/man", "share/doc/rumour"))

        fields = subprocess.run(["dpkg-deb", "-f", package, "Package", "Maintainer", "Depends"],
                                capture_output=True, check=True).stdout.decode()
        self.assertIn("Package: rumour", fields)
        # The Maintainer is the build's setting (a name and an address).
        with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as cache:
            maintainer = re.search(r"^RUMOUR_MAINTAINER:STRING=(.*)$", cache.read(), re.M).group(1)
        self.assertRegex(maintainer, r"^[^<>]+ <[^@<>]+@[^@<>]+\.[^@<>]+>$")
        self.assertIn("Maintainer: %s\n" % maintainer, fields)
        depends = fields.split("Depends:", 1)[1]
        names = {entry.split("(")[0].strip() for entry in depends.split(",")}
        allowed = RUN_TIME | (SANITIZERS if sanitized_build() else set())
        self.assertLessEqual(names, allowed)
        self.assertIn("libncursesw6", names)
        self.assertIn("libstdc++6", names)


if __name__ == "__main__":
    unittest.main()
