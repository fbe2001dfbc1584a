"""scripts/deps.sh as a sysop without root runs it on Debian 12 and on
Debian 13: the run command asks only for what building and running need,
the test command adds the test tools, and the clang run-time package is the
one of the release's clang, found in the package lists rather than named.
The package tools are stand-ins that answer as each release's would."""

import os
import stat
import subprocess
import unittest

from harness import SOURCE, temporary_directory

SCRIPT = os.path.join(SOURCE, "scripts", "deps.sh")
RUN = ["cmake", "ninja-build", "g++", "libncurses-dev", "libgtest-dev", "libgmock-dev",
       "python3", "socat", "inetutils-telnet"]
TOOLS = ["clang", "tmux", "faketime", "libfaketime", "hyperfine", "time", "libbenchmark-dev",
         "man-db", "groff-base", "dpkg-dev", "file", "lintian", "devscripts", "systemd", "xinetd",
         "openssh-server", "openssh-client", "strace"]

# The clang of each Debian release.
CLANG = {12: 14, 13: 19}

# apt-cache, dpkg-query, clang and id as a release and a user would have
# them: RELEASE_CLANG is the version "clang" depends on, INSTALLED the
# installed packages, CLANG_INSTALLED whether clang runs.
STAND_INS = {
    "apt-cache": """#!/bin/sh
case "$1 $2" in
  "depends clang") printf 'clang\\n  Depends: clang-%s\\n' "$RELEASE_CLANG" ;;
  "policy libclang-rt-$RELEASE_CLANG-dev") printf '%s:\\n  Candidate: 1:%s.0-1\\n' "$2" "$RELEASE_CLANG" ;;
  policy*) printf '%s:\\n  Candidate: (none)\\n' "$2" ;;
esac
""",
    "dpkg-query": """#!/bin/sh
for name in $INSTALLED; do
  [ "$name" = "$3" ] && { printf 'install ok installed'; exit 0; }
done
exit 1
""",
    "clang": """#!/bin/sh
[ -n "$CLANG_INSTALLED" ] || exit 127
echo "Debian clang version $RELEASE_CLANG.0.6"
""",
    "id": "#!/bin/sh\necho 1000\n",
    "apt-get": "#!/bin/sh\necho apt-get must not run without root >&2\nexit 99\n",
}


class DepsScriptTest(unittest.TestCase):
    def setUp(self):
        self.bin = temporary_directory(self, "deps-bin-")
        for name, text in STAND_INS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            os.chmod(path, stat.S_IRWXU)

    def deps(self, *args, release=12, installed=(), clang_installed=False):
        env = {"PATH": self.bin + ":/usr/bin:/bin", "RELEASE_CLANG": str(CLANG[release]),
               "INSTALLED": " ".join(installed), "CLANG_INSTALLED": "1" if clang_installed else ""}
        done = subprocess.run(["bash", SCRIPT, *args], env=env, capture_output=True, timeout=60)
        asked = []
        for line in done.stderr.decode().splitlines():
            if line.strip().startswith("apt-get install -y"):
                asked = line.split()[3:]
        return done.returncode, asked, done.stderr.decode()

    def test_each_command_asks_for_its_own_packages_on_each_release(self):
        cases = [
            (["run"], 12, False, RUN),
            (["run"], 13, False, RUN),
            ([], 12, False, RUN + TOOLS + ["libclang-rt-14-dev"]),
            ([], 13, False, RUN + TOOLS + ["libclang-rt-19-dev"]),
            # An installed clang names its own version.
            ([], 13, True, RUN + TOOLS + ["libclang-rt-19-dev"]),
        ]
        for args, release, clang_installed, expected in cases:
            code, asked, stderr = self.deps(*args, release=release,
                                            clang_installed=clang_installed)
            self.assertEqual(code, 1, stderr)
            self.assertEqual(sorted(asked), sorted(expected), (args, release))

    def test_nothing_missing_ends_quietly_and_a_bad_word_is_refused(self):
        everything = RUN + TOOLS + ["libclang-rt-19-dev"]
        self.assertEqual(self.deps(release=13, installed=everything, clang_installed=True),
                         (0, [], ""))
        self.assertEqual(self.deps("run", release=13, installed=RUN), (0, [], ""))
        code, _, stderr = self.deps("build")
        self.assertEqual(code, 2)
        self.assertIn("usage", stderr)


if __name__ == "__main__":
    unittest.main()
