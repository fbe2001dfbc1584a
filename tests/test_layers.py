"""The layer check: on small source trees, a cycle between units is found
and printed, test code and test support are left out, a warned folder only
warns; the layer table is read from the document, an include it does not
allow fails, and a table that names what the tree does not have fails; on a
copy of the project, a planted upward include fails the check; every name
docs/architecture.md gives is in the tree."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("RUMOUR_SOURCE", os.path.join(os.path.dirname(__file__), ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "check_layers.py")
ARCHITECTURE = os.path.join(SOURCE, "docs", "architecture.md")


def open_table(files):
    """A layer section in which every folder of the tree may include every
    other (test support and build trees have no row)."""
    build_trees = {os.path.dirname(path) + "/" for path in files if path.endswith("/CMakeCache.txt")}
    folders = sorted({os.path.dirname(path) for path in files
                      if not {"build", "testing", "fake"}.intersection(path.split("/")[:-1])
                      and not path.startswith(tuple(build_trees))})
    rows = "".join(
        f"| `{folder}/` | {', '.join(f'`{other}/`' for other in folders)} |\n" for folder in folders
    )
    return f"## The layer table\n\n| folder | may include |\n|---|---|\n{rows}"


def run_check(root, *options):
    return subprocess.run([sys.executable, SCRIPT, root, *options], capture_output=True, text=True,
                          timeout=60)


class LayerCheckTest(unittest.TestCase):
    def check(self, files, *options, table=None):
        """Runs the check on a tree of {path: included headers} with the given
        layer section (by default one that lets every folder include every
        other, so only cycles count)."""
        with tempfile.TemporaryDirectory() as root:
            for path, includes in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as source:
                    source.write("#pragma once\n#include <vector>\n")
                    source.writelines(
                        f"#include {header}\n" if header.startswith("<") else f'#include "{header}"\n'
                        for header in includes
                    )
            os.makedirs(os.path.join(root, "docs"))
            with open(os.path.join(root, "docs", "architecture.md"), "w") as document:
                document.write("# Architecture\n\n" + (open_table(files) if table is None else table))
            return run_check(root, *options)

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
                # A build tree of any name: the folder with a CMake cache.
                "out-asan/CMakeCache.txt": [],
                "out-asan/p/a.h": ["p/a.h"],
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

    def test_the_table_decides_which_includes_may_cross(self):
        table = """## The layer table

| folder | may include |
|---|---|
| `low/` | nothing |
| `mid/` | `low/` |
| `top/` | `mid/` (never `mid/secret`), `low/only` |

| `mid/` unit | may include of mid/ |
|---|---|
| `base` | nothing |
| `over` | `base` |
| `secret` | nothing |

| folder | units with no OS headers |
|---|---|
| `low/` | `only` |

## After the table

| folder | may include |
|---|---|
| `low/` | `top/` |
"""
        tree = {
            "low/only.h": ["<cstdint>"],
            "low/other.h": [],
            "mid/base.h": ["low/other.h"],
            "mid/over.h": ["mid/base.h"],
            "mid/secret.h": [],
            "top/main.cpp": ["mid/over.h", "low/only.h"],
        }
        result = self.check(tree, table=table)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        cases = [
            ("a folder upward", {"low/other.h": ["mid/base.h"]},
             "include against the layers: low/other -> mid/base (not in the folder table's row of low/)"),
            ("a folder skipped over", {"top/main.cpp": ["low/other.h"]},
             "include against the layers: top/main -> low/other (not in the folder table's row of top/)"),
            ("a unit kept out", {"top/main.cpp": ["mid/secret.h"]},
             "include against the layers: top/main -> mid/secret (not in the folder table's row of top/)"),
            ("a unit upward in its folder", {"mid/base.h": ["mid/over.h"], "mid/over.h": []},
             "include against the layers: mid/base -> mid/over (not in the unit table of mid/)"),
            ("a unit sideways in its folder", {"mid/secret.h": ["mid/base.h"]},
             "include against the layers: mid/secret -> mid/base (not in the unit table of mid/)"),
            ("an OS header", {"low/only.h": ["<unistd.h>"]},
             "OS header in a unit with none: low/only includes <unistd.h>"),
        ]
        for name, change, fault in cases:
            result = self.check({**tree, **change}, table=table)
            self.assertEqual(result.returncode, 1, name)
            self.assertIn(fault + "\n", result.stderr, name)

    def test_a_table_that_differs_from_the_tree_fails(self):
        rows = "| folder | may include |\n|---|---|\n| `p/` | nothing |\n"
        units = "| `p/` unit | may include of p/ |\n|---|---|\n| `a` | nothing |\n"
        cases = [
            ("a folder without a row", {"p/a.h": [], "q/b.h": []}, rows + "\n" + units,
             "folder q/ has no row in the folder table"),
            ("a folder row without code", {"p/a.h": []}, rows + "| `gone/` | nothing |\n\n" + units,
             "the folder table names gone/, which has no production code"),
            ("a unit without a row", {"p/a.h": [], "p/b.h": []}, rows + "\n" + units,
             "unit p/b has no row in the unit table of p/"),
            ("a unit row without a unit", {"p/a.h": []}, rows + "\n" + units + "| `gone` | `a` |\n",
             "the unit table of p/ names p/gone, which is not there"),
            ("an allowed unit that is not there", {"p/a.h": []},
             rows + "\n" + units.replace("| `a` | nothing |", "| `a` | `gone` |"),
             "the unit table of p/ lets p/a include p/gone, which is not there"),
            ("a unit with no OS headers that is not there", {"p/a.h": []},
             rows + "\n| folder | units with no OS headers |\n|---|---|\n| `p/` | `gone` |\n",
             "the table of units with no OS headers names p/gone, which is not there"),
        ]
        for name, tree, body, fault in cases:
            result = self.check(tree, table="## The layer table\n\n" + body)
            self.assertEqual(result.returncode, 1, name)
            self.assertIn(fault + "\n", result.stderr, name)

    def test_a_document_without_the_table_fails_with_its_path(self):
        for name, table in [
            ("no section", "## Folders\n\n| folder | may include |\n|---|---|\n| `p/` | nothing |\n"),
            ("no folder table", "## The layer table\n\nThe folders call one way.\n"),
            ("a short row", "## The layer table\n\n| folder | may include |\n|---|---|\n| `p/` |\n"),
        ]:
            result = self.check({"p/a.h": []}, table=table)
            self.assertEqual(result.returncode, 1, name)
            self.assertRegex(result.stderr, r"^check_layers: .*docs/architecture\.md: ", name)
        with tempfile.TemporaryDirectory() as root:
            result = run_check(root)
            self.assertEqual(result.returncode, 1)
            self.assertIn("architecture.md", result.stderr)
            self.assertIn("No such file or directory", result.stderr)

    def test_an_include_planted_in_a_copy_of_the_project_fails(self):
        # Each plant runs up or across the layers without closing a cycle, so
        # only the table can catch it.
        plants = [
            ("runtime/number.cpp", '#include "line/utf8.h"',
             "include against the layers: runtime/number -> line/utf8"),
            ("door/platform/run_directory.cpp", '#include "door/platform/linux_services.h"',
             "include against the layers: door/platform/run_directory -> door/platform/linux_services"),
            ("door/clock.cpp", '#include "door/platform/machine.h"',
             "include against the layers: door/clock -> door/platform/machine"),
            ("door/platform/screen_view.cpp", "#include <unistd.h>",
             "OS header in a unit with none: door/platform/screen_view includes <unistd.h>"),
            ("door/output.cpp", "#include <unistd.h>",
             "OS header in a unit with none: door/output includes <unistd.h>"),
        ]
        with tempfile.TemporaryDirectory() as copy:
            root = os.path.join(copy, "tree")
            # The sources and the document; build trees (a CMake cache in
            # them) and hidden folders stay behind.
            shutil.copytree(SOURCE, root, symlinks=True, ignore=lambda directory, names: [
                name for name in names
                if name.startswith(".") or name == "build"
                or os.path.exists(os.path.join(directory, name, "CMakeCache.txt"))
            ])
            untouched = run_check(root)
            self.assertEqual((untouched.returncode, untouched.stderr), (0, ""))
            for path, include, fault in plants:
                with open(os.path.join(root, path)) as source:
                    original = source.read()
                with open(os.path.join(root, path), "w") as source:
                    source.write(include + "\n" + original)
                result = run_check(root)
                with open(os.path.join(root, path), "w") as source:
                    source.write(original)
                self.assertEqual(result.returncode, 1, path)
                self.assertIn(fault, result.stderr, path)
                self.assertNotIn("include cycle", result.stderr, path)

    def test_the_pure_libraries_build_the_units_the_table_names(self):
        # A folder's units with no OS headers are the ones its CMakeLists
        # builds as the library that links no ncurses (a unit without a
        # source, os_services.h, has nothing to build).
        with open(ARCHITECTURE) as document:
            table = document.read().split("| folder | units with no OS headers |")[1]
        for folder, variable, unit in [
            ("door/platform", "DOOR_PLATFORM_PURE_UNITS", "video_memory"),
            ("door", "DOOR_PURE_UNITS", "ansi_screen"),
        ]:
            row = re.search(rf"^\| `{folder}/` \| (.*) \|$", table, re.M)
            named = set(re.findall(r"`([^`]+)`", row.group(1)))
            with open(os.path.join(SOURCE, folder, "CMakeLists.txt")) as build:
                listed = re.search(rf"set\({variable}([^)]*)\)", build.read()).group(1).split()
            with_source = {name for name in named
                           if os.path.exists(os.path.join(SOURCE, folder, name + ".cpp"))}
            self.assertEqual(sorted(listed), sorted(with_source), folder)
            self.assertIn(unit, listed, folder)

    def test_every_name_the_document_gives_is_in_the_tree(self):
        # A unit, file or folder named in backquotes is there; a function
        # (or a call: `f()`, `f(1)`), type or environment variable named is
        # a word of the C++ sources; a library or program is a word of the
        # build files. Options, and the forms of settings, are the programs'
        # own tests' to hold.
        files, sources, build = set(), [], []
        for directory, subdirs, names in os.walk(SOURCE):
            subdirs[:] = [d for d in subdirs if not d.startswith((".", "build"))
                          and not os.path.exists(os.path.join(directory, d, "CMakeCache.txt"))]
            relative = os.path.relpath(directory, SOURCE)
            for name in names:
                path = os.path.normpath(os.path.join(relative, name))
                files.add(path)
                if name.endswith((".h", ".cpp", ".h.in")):
                    with open(os.path.join(directory, name), errors="replace") as source:
                        sources.append(source.read())
                elif name == "CMakeLists.txt" or name.endswith(".cmake"):
                    with open(os.path.join(directory, name), errors="replace") as source:
                        build.append(source.read())
        sources, build = "\n".join(sources), "\n".join(build)
        stems = {os.path.splitext(os.path.basename(path))[0] for path in files}
        folders = {os.path.dirname(path) for path in files}
        with open(ARCHITECTURE) as document:
            text = re.sub(r"```.*?```", "", document.read(), flags=re.S)
        missing = []
        for name in sorted(set(re.findall(r"`([^`\n]+)`", text))):
            bare = re.sub(r"\(\w*\)$", "", name)
            if re.search(r"[\s<=]", bare) or bare.startswith(("-", "/")):
                continue
            if "/" in bare:
                found = (bare.rstrip("/") in folders or bare in files
                         or {bare + ".h", bare + ".cpp"} & files
                         or any(folder.endswith("/" + bare.rstrip("/")) for folder in folders))
            elif re.fullmatch(r"[a-z0-9_]+(\.h|\.cpp)?", bare) and bare == name:
                found = (bare in stems or any(path.endswith("/" + bare) for path in files)
                         or re.search(rf"\b{bare}\b", build))
            else:
                found = re.search(rf"\b{re.escape(bare)}\b", sources)
            if not found:
                missing.append(name)
        self.assertEqual(missing, [])

    def test_the_folders_sections_say_what_the_table_says(self):
        # Each folder's section ends with what it includes (the pex folders
        # say it in their line): the same folders as the table's row.
        sys.path.insert(0, os.path.join(SOURCE, "scripts"))
        import check_layers

        table = check_layers.read_layer_table(SOURCE)
        with open(ARCHITECTURE) as document:
            lines = document.read().split("## The layer table")[0].splitlines()
        said, section, i = {}, None, 0
        while i < len(lines):
            line = lines[i]
            i += 1
            if line.startswith("## "):
                section = line[3:].strip().rstrip("/")
                continue
            bullet = re.match(r"^- (?:includes: |`([a-z/]+)/`: )(.*)", line)
            if not bullet:
                continue
            text = bullet.group(2)
            while i < len(lines) and lines[i].startswith("  "):
                text += " " + lines[i].strip()
                i += 1
            folder = bullet.group(1) or section
            if bullet.group(1):
                includes = re.search(r"\binclude(?:s)? (.*?)\.(?:\s|$)", text)
                if not includes:
                    continue
                text = includes.group(1)
            text = re.sub(r"\([^)]*\)", "", text)
            said[folder] = set(re.findall(r"(?<![\w/`])([a-z]+(?:/[a-z]+)*)/", text))
        self.assertGreaterEqual(len(said), 8)
        for folder, folders in sorted(said.items()):
            allowed, _ = table.folders[folder]
            in_table = {name if name in table.folders else os.path.dirname(name) for name in allowed}
            self.assertEqual(folders, in_table, folder)

    def test_the_projects_own_tree_is_one_way(self):
        # The suite checks the tree itself too, so a cycle is found before
        # the test script's own check runs.
        result = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True,
                                timeout=60, cwd=SOURCE)
        self.assertEqual((result.returncode, result.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
