"""scripts/run-suite.sh, the test script's one run of a build's suite, on a
small ctest project: a whole-program test (label "program") that fails gets
a second run and is named; a unit test that fails fails the run at once."""

import os
import subprocess
import unittest

from harness import SOURCE, temporary_directory

RUN_SUITE = os.path.join(SOURCE, "scripts", "run-suite.sh")

# Each test notes its run in runs/<name>; `fails` is how many of its first
# runs fail (-1: every one).
PROJECT = """cmake_minimum_required(VERSION 3.25)
project(suite NONE)
enable_testing()
function(counted name label fails)
  add_test(NAME ${name} COMMAND sh -c
    "echo run >> runs/${name}; n=$(wc -l < runs/${name}); [ ${fails} -ge 0 ] && [ $n -gt ${fails} ]"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  if(label)
    set_tests_properties(${name} PROPERTIES LABELS ${label})
  endif()
endfunction()
"""


class RunSuiteTest(unittest.TestCase):
    def run_suite(self, tests):
        """Runs the script on a project of `tests` (name, label, failing
        first runs); gives (exit code, output, second-runs file, runs of each)."""
        project = temporary_directory(self, "suite-")
        os.mkdir(os.path.join(project, "runs"))
        with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
            for name, label, fails in tests:
                f.write(f'counted({name} "{label}" {fails})\n')
        build = os.path.join(project, "build")
        subprocess.run(["cmake", "-S", project, "-B", build], check=True, capture_output=True,
                       timeout=120)
        named = os.path.join(project, "second-runs")
        env = dict(os.environ, SECOND_RUNS_FILE=named)
        done = subprocess.run([RUN_SUITE, build, "2"], env=env, capture_output=True, text=True,
                              timeout=120)
        runs = {}
        for name, _, _ in tests:
            path = os.path.join(project, "runs", name)
            with open(path) as f:
                runs[name] = len(f.read().splitlines())
        second = open(named).read().splitlines() if os.path.exists(named) else []
        return done.returncode, done.stdout, [line.split(": ", 1)[1] for line in second], runs

    def test_second_runs_for_whole_program_tests_only(self):
        steady = ("steady.program", "program", 0)
        unit = ("Unit.Passes", "", 0)
        cases = [
            # tests, exit code passes, tests named for a second run, runs of each
            ([steady, unit], True, [], {"steady.program": 1, "Unit.Passes": 1}),
            ([steady, unit, ("flaky.program", "program", 1)], True, ["flaky.program"],
             {"steady.program": 1, "Unit.Passes": 1, "flaky.program": 2}),
            ([steady, ("broken.program", "program", -1)], False, ["broken.program"],
             {"steady.program": 1, "broken.program": 2}),
            ([steady, ("flaky.program", "program", 1), ("Unit.Flaky", "", 1)], False, [],
             {"steady.program": 1, "flaky.program": 1, "Unit.Flaky": 1}),
        ]
        for tests, passes, named, runs in cases:
            with self.subTest(tests=[name for name, _, _ in tests]):
                code, out, second, counted = self.run_suite(tests)
                self.assertEqual(code == 0, passes, out)
                self.assertEqual(second, named, out)
                self.assertEqual(counted, runs, out)
                for name in named:
                    self.assertRegex(out, r"second run: .*build: " + name.replace(".", r"\."))
                if "Unit.Flaky" in runs:
                    self.assertIn("unit test failed", out)
                    self.assertIn("Unit.Flaky", out)


if __name__ == "__main__":
    unittest.main()
