"""The include-cycle check on small source trees: a cycle between units is
found and printed, test code and test support are left out, a warned folder
only warns."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("RUMOUR_SOURCE", os.path.join(os.path.dirname(__file__), ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "check_include_cycles.py")


class IncludeCycleTest(unittest.TestCase):
    def check(self, files, *options):
        """Runs the check on a tree of {path: included headers}."""
        with tempfile.TemporaryDirectory() as root:
            for path, includes in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as source:
                    source.write("#pragma once\n#include <vector>\n")
                    source.writelines(f'#include "{header}"\n' for header in includes)
            return subprocess.run(
                [sys.executable, SCRIPT, root, *options], capture_output=True, text=True, timeout=60
            )

    def test_a_one_way_tree_passes(self):
        result = self.check(
            {
                "low/a.h": [],
                "low/a.cpp": ["low/a.h"],
                "mid/b.h": ["low/a.h"],
                "mid/b.cpp": ["mid/b.h", "low/a.h"],
                "top/main.cpp": ["mid/b.h", "low/a.h"],
            }
        )
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_cycles_through_headers_and_sources_fail_with_the_cycle(self):
        cases = [
            ("headers", {"p/a.h": ["p/b.h"], "p/b.h": ["p/a.h"]}, "p/a -> p/b -> p/a"),
            # The unit is x.h with x.cpp: a source's include counts for its unit.
            (
                "through a source",
                {"p/a.h": [], "p/a.cpp": ["p/b.h"], "p/b.h": [], "p/b.cpp": ["p/c.h"], "p/c.h": ["p/a.h"]},
                "p/a -> p/b -> p/c -> p/a",
            ),
            ("across folders", {"x/a.h": ["y/b.h"], "y/b.cpp": ["x/a.h"], "y/b.h": []}, "x/a -> y/b -> x/a"),
        ]
        for name, files, cycle in cases:
            result = self.check(files)
            self.assertEqual(result.returncode, 1, name)
            self.assertIn(f"include cycle: {cycle}\n", result.stderr, name)

    def test_test_code_and_test_support_are_left_out(self):
        result = self.check(
            {
                "p/a.h": [],
                "p/a.cpp": ["p/a.h"],
                "p/a_test.cpp": ["p/a.h", "p/testing/fakes.h"],
                "p/a_fuzz.cpp": ["p/a.h"],
                "p/testing/fakes.h": ["p/a.h"],
                "p/testing/fakes.cpp": ["p/testing/fakes.h", "p/a.h"],
                "p/fake/double.h": ["p/a.h"],
                "p/test_rig.h": ["p/a.h"],
                # Were these production code, each would close a cycle.
                "p/b.h": [],
                "p/b.cpp": ["p/testing/fakes.h", "p/fake/double.h", "p/test_rig.h"],
                "build/plain/p/a.h": ["p/a.h"],
            }
        )
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(self.check({"p/a.h": ["p/b.h"], "p/b.cpp": ["p/a.h"], "p/b.h": []}).returncode, 1)

    def test_a_warned_folder_only_warns_and_only_for_itself(self):
        files = {"door/a.h": ["door/b.h"], "door/b.h": ["door/a.h"]}
        warned = self.check(files, "--warn-only", "door")
        self.assertEqual(warned.returncode, 0)
        self.assertIn("warning: include cycle: door/a -> door/b -> door/a", warned.stderr)
        # A cycle in a folder below, or reaching out of the warned one, still fails.
        for other in (
            {"door/sub/a.h": ["door/sub/b.h"], "door/sub/b.h": ["door/sub/a.h"]},
            {"door/a.h": ["lib/b.h"], "lib/b.h": ["door/a.h"]},
        ):
            result = self.check(other, "--warn-only", "door")
            self.assertEqual(result.returncode, 1, other)
            self.assertNotIn("warning", result.stderr)

    def test_the_projects_own_tree_is_one_way(self):
        # The suite checks the tree itself too, so a cycle is found before
        # the test script's own check runs.
        result = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True,
                                timeout=60, cwd=SOURCE)
        self.assertEqual((result.returncode, result.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
