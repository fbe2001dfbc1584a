"""The Debian package as a sysop gets it: lintian finds nothing to warn of,
every program and plug-in carries Debian's hardening, and the package
installed with dpkg into a temporary root makes the board's store, keeps it
on an upgrade and a remove, and takes it away on a purge; the installed
programs, started by their bare names, use that store."""

import os
import re
import shlex
import shutil
import stat
import subprocess
import unittest

from harness import (BUILD, SOURCE, BoardTestCase, Tmux, door_clock, needs_faketime, needs_tmux,
                     remove_faketime_files, temporary_directory)

BINARIES = ["rumour/vivazu", "murmel/murmel", "pex/runner/pexhost", "pex/plugins/VIVAZU.PEX",
            "pex/plugins/MURMEL.PEX", "pex/plugins/SHOWSCR.PEX"]
STORE = "var/lib/rumour"
SAMPLES = os.path.join(SOURCE, "examples", "board")


def cache_value(name):
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as cache:
        found = re.search(r"^%s:[A-Z]+=(.*)$" % name, cache.read(), re.M)
    return found.group(1) if found else ""


def release_build():
    """A build that the package is made from: optimised, no sanitizers."""
    return (cache_value("CMAKE_BUILD_TYPE") in ("Release", "RelWithDebInfo", "MinSizeRel")
            and cache_value("RUMOUR_SANITIZE") != "ON")


def make_package(case):
    """The .deb cpack makes from the build, in a directory of the test's."""
    out = temporary_directory(case, "deb-")
    done = subprocess.run(["cpack", "-G", "DEB", "--config",
                           os.path.join(BUILD, "CPackConfig.cmake"), "-B", out],
                          capture_output=True, timeout=300)
    case.assertEqual(done.returncode, 0, done.stdout + done.stderr)
    packages = [name for name in os.listdir(out) if name.endswith(".deb")]
    case.assertEqual(len(packages), 1, packages)
    return os.path.join(out, packages[0])


def read(path):
    with open(path, "rb") as f:
        return f.read()


@unittest.skipUnless(release_build(), "hardening and lintian are for a release build")
class ReleaseBuildTest(unittest.TestCase):
    @unittest.skipUnless(shutil.which("hardening-check"),
                         "hardening-check (devscripts) is not installed")
    def test_every_program_and_plug_in_is_hardened(self):
        paths = [os.path.join(BUILD, binary) for binary in BINARIES]
        done = subprocess.run(["hardening-check", "--nocfprotection", *paths],
                              capture_output=True, timeout=120)
        report = done.stdout.decode()
        # One block a file: its path, then one line a property.
        blocks = dict(re.findall(r"(?m)^(\S.*):\n((?:^ .*\n?)+)", report))
        self.assertEqual(sorted(blocks), sorted(paths), report)
        for path, block in blocks.items():
            plug_in = path.endswith(".PEX")
            expected = {
                "Position Independent Executable":
                    "no, regular shared library (ignored)" if plug_in else "yes",
                "Stack protected": "yes",
                "Fortify Source functions": "yes",
                "Read-only relocations": "yes",
                "Immediate binding": "yes",
            }
            found = dict(re.findall(r"(?m)^ ([^:]+): (.*)$", block))
            for feature, value in expected.items():
                self.assertTrue(found.get(feature, "").startswith(value),
                                f"{path}: {feature}: {found.get(feature)}")

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_error_and_no_warning(self):
        package = make_package(self)
        done = subprocess.run(["lintian", "--fail-on", "error,warning", package],
                              capture_output=True, timeout=300)
        complaints = [line for line in done.stdout.decode().splitlines()
                      if re.match(r"[EW]: ", line)]
        self.assertEqual(complaints, [])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


# The group's number the stand-in getent answers with: no group of the
# machine's, so a file that has it got it from the maintainer script.
GROUP_ID = 64123

# addgroup and getent as the running system would answer, without touching
# it: addgroup notes its call, getent knows the group once it was made.
STAND_INS = {
    "addgroup": """#!/bin/sh
echo "$*" >> "$STAND_INS/addgroup.calls"
""",
    "getent": """#!/bin/sh
if [ "$1 $2" = "group rumour" ] && [ -e "$STAND_INS/addgroup.calls" ]; then
    echo "rumour:x:%d:"
    exit 0
fi
exit 2
""" % GROUP_ID,
}


@unittest.skipUnless(shutil.which("dpkg") and shutil.which("cpack"), "dpkg or cpack is missing")
@unittest.skipUnless(os.geteuid() == 0, "dpkg installs into a root as root only")
class InstalledPackageTest(BoardTestCase):
    """dpkg --root into a temporary root, the maintainer scripts run on
    this system (--force-script-chrootless) with DPKG_ROOT naming the root,
    and the group tools replaced by stand-ins."""

    def setUp(self):
        super().setUp()
        self.package = make_package(self)
        self.root = temporary_directory(self, "root-")
        for directory in ["updates", "info", "triggers"]:
            os.makedirs(os.path.join(self.root, "var/lib/dpkg", directory))
        for name in ["status", "available"]:
            open(os.path.join(self.root, "var/lib/dpkg", name), "w").close()
        self.stand_ins = temporary_directory(self, "stand-ins-")
        for name, text in STAND_INS.items():
            path = os.path.join(self.stand_ins, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.environment = {**os.environ, "STAND_INS": self.stand_ins,
                            "PATH": self.stand_ins + ":" + os.environ["PATH"]}
        self.environment.pop("RUMOUR_HOME", None)
        # The installed programs first, as /usr/bin is on a sysop's PATH.
        self.programs = os.path.join(self.root, "usr", "bin")
        self.user_environment = {**self.environment,
                                 "PATH": self.programs + ":" + os.environ["PATH"]}
        self.store = os.path.join(self.root, STORE)

    def dpkg(self, *args):
        done = subprocess.run(["dpkg", "--root=" + self.root,
                               "--log=" + os.path.join(self.root, "dpkg.log"),
                               "--force-script-chrootless", "--force-depends",
                               "--force-unsafe-io", *args],
                              env=self.environment, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def group_calls(self):
        path = os.path.join(self.stand_ins, "addgroup.calls")
        return read(path).decode().splitlines() if os.path.exists(path) else []

    def store_files(self):
        return {name: read(os.path.join(self.store, name)) for name in os.listdir(self.store)}

    def test_first_install_makes_the_store_an_upgrade_keeps_it_a_purge_removes_it(self):
        # The running system's own store is not the scripts' to touch.
        system_store = os.path.join("/", STORE)
        before = os.listdir(system_store) if os.path.isdir(system_store) else None
        self.addCleanup(lambda: self.assertEqual(
            os.listdir(system_store) if os.path.isdir(system_store) else None, before))
        self.dpkg("--install", self.package)
        self.assertEqual(self.group_calls(), ["--system --quiet rumour"])
        info = os.stat(self.store)
        self.assertEqual((stat.S_IMODE(info.st_mode), info.st_gid), (0o2775, GROUP_ID))
        made = {"VIVAZU.CTL": read(os.path.join(SAMPLES, "VIVAZU.CTL")),
                "MURMEL.ANS": read(os.path.join(SAMPLES, "MURMEL.ANS")),
                "VIVAZU.DAT": b""}
        self.assertEqual(self.store_files(), made)
        for name in made:
            info = os.stat(os.path.join(self.store, name))
            self.assertEqual((stat.S_IMODE(info.st_mode), info.st_gid), (0o664, GROUP_ID), name)

        # The sysop's own files: a rumour, another field, the screen gone.
        mine = {"VIVAZU.CTL": b"5\r\n20\r\n7\r\n40\r\n", "VIVAZU.DAT": b"the sysop's rumour\r\n"}
        for name, data in mine.items():
            with open(os.path.join(self.store, name), "wb") as f:
                f.write(data)
        os.remove(os.path.join(self.store, "MURMEL.ANS"))
        cases = [
            ("upgrade", ["--install", self.package], True),
            ("remove", ["--remove", "rumour"], False),
            ("install after a remove", ["--install", self.package], True),
        ]
        for label, args, installed in cases:
            self.dpkg(*args)
            self.assertEqual(self.store_files(), mine, label)
            self.assertEqual(os.path.exists(os.path.join(self.programs, "murmel")), installed,
                             label)
        # The group is made once; it is there from then on.
        self.assertEqual(len(self.group_calls()), 1)

        self.dpkg("--purge", "rumour")
        self.assertFalse(os.path.exists(self.store))
        self.assertFalse(os.path.exists(self.programs + "/vivazu"))

    def test_files_already_in_the_store_at_the_first_install_are_kept(self):
        os.makedirs(self.store)
        with open(os.path.join(self.store, "VIVAZU.DAT"), "wb") as f:
            f.write(b"older rumour\r\n")
        self.dpkg("--install", self.package)
        files = self.store_files()
        self.assertEqual(files["VIVAZU.DAT"], b"older rumour\r\n")
        self.assertEqual(sorted(files), ["MURMEL.ANS", "VIVAZU.CTL", "VIVAZU.DAT"])

    @needs_tmux
    @needs_faketime
    def test_the_installed_programs_by_their_bare_names_use_the_store(self):
        self.dpkg("--install", self.package)
        # murmel '!' as the README gives it, in the sysop's terminal: the
        # typed rumour lands in the store. The door's clock is a test door's
        # (door_clock()), so that its 20 minutes are still 20 when looked at.
        clock = " ".join(f"{name}={shlex.quote(value)}" for name, value in door_clock().items())
        terminal = Tmux(f"export PATH='{self.user_environment['PATH']}'; "
                        f"cd {self.board} && exec env {clock} murmel '!'")
        door = int(terminal.run("display-message", "-p", "-t", Tmux.SESSION, "#{pane_pid}"))
        self.addCleanup(remove_faketime_files, door)
        self.addCleanup(terminal.close)
        screen, shown = terminal.wait_until(lambda text: "time:20" in text)
        self.assertTrue(shown, screen)
        terminal.type("heard it after apt install")
        terminal.keys("Enter")
        data_path = os.path.join(self.store, "VIVAZU.DAT")
        _, stored = terminal.wait_until(
            lambda _: read(data_path) == b"heard it after apt install\r\n")
        self.assertTrue(stored, read(data_path))

        # vivazu picks it; RUMOUR_HOME still wins over the store.
        output = os.path.join(self.board, "RUMOUR.ANS")
        done = subprocess.run(["vivazu", "10", "5", "14", output], cwd=self.board,
                              env=self.user_environment, capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout), (0, b""), done.stderr)
        self.assertEqual(read(output), b"\x1b[5;10H\x1b[1;33mheard it after apt install\r\n")
        elsewhere = temporary_directory(self, "home-")
        done = subprocess.run(["vivazu", "10", "5", "14", output], cwd=self.board,
                              env={**self.user_environment, "RUMOUR_HOME": elsewhere},
                              capture_output=True, timeout=60)
        self.assertEqual(done.stdout, b"VIVAZU.DAT not found\r\n")


if __name__ == "__main__":
    unittest.main()
