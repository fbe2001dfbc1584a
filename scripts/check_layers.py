#!/usr/bin/env python3
"""Fails when an include of the project's own code runs against the layers.

The layers are the tables of docs/architecture.md's section "The layer
table", read from the document itself so the two never differ:

- the folder table: which folders a folder's units may include (a folder
  ends in "/"; a unit named instead of a folder allows that unit only; a
  unit after "never" is kept out even when its folder is allowed);
- a unit table of a folder: which units of that same folder each unit may
  include;
- the table of units with no OS headers: they include only the C++
  standard library besides the project's own headers.

A unit is x.h together with x.cpp; unit A includes unit B when A's header or
source includes B's header. Only production code counts: unit tests
(*_test.cpp), fuzz targets (*_fuzz.cpp, *_fuzz.h) and test support (files in a
`testing` or `fake` folder, test_*.h) are left out, and so are build trees.
The include graph must also be free of cycles, inside a folder as well.

    scripts/check_layers.py [ROOT] [--warn-only DIR]...

Prints every fault found (one line each) and exits 1; exits 0 when there is
none. A cycle that lies wholly inside a --warn-only folder is printed as a
warning and does not fail the check.
"""

import argparse
import os
import re
import sys

ARCHITECTURE = os.path.join("docs", "architecture.md")
LAYER_SECTION = "## The layer table"

SOURCE_SUFFIXES = (".h", ".cpp")
SKIPPED_DIRS = {"build", ".git"}
TEST_SUPPORT_DIRS = {"testing", "fake"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def is_production(relative_path):
    name = os.path.basename(relative_path)
    parts = relative_path.split(os.sep)
    if name.endswith(("_test.cpp", "_fuzz.cpp", "_fuzz.h")):
        return False
    if name.startswith("test_") or TEST_SUPPORT_DIRS.intersection(parts[:-1]):
        return False
    return True


def read_units(root):
    """Maps each unit ("dir/x") to the set of units its files include."""
    units = {}
    for directory, subdirs, files in os.walk(root):
        # A build tree is one with a CMake cache, whatever its name.
        subdirs[:] = sorted(
            d
            for d in subdirs
            if d not in SKIPPED_DIRS
            and not d.startswith(".")
            and not os.path.exists(os.path.join(directory, d, "CMakeCache.txt"))
        )
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            if not is_production(relative):
                continue
            unit = os.path.splitext(relative)[0]
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            includes = units.setdefault(unit, set())
            for included in INCLUDE.findall(text):
                if included.endswith(".h"):
                    target = os.path.normpath(included[: -len(".h")])
                    if target != unit:
                        includes.add(target)
    # Only the project's own headers are edges.
    for unit, includes in units.items():
        units[unit] = {target for target in includes if target in units}
    return units


def strongly_connected(graph):
    """Tarjan's algorithm, iterative; yields each component of more than one unit."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    counter = 0
    components = []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(sorted(component))
    return components


def cycle_in(graph, component):
    """One shortest cycle through the component's first unit, as a list that closes."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for child in sorted(graph[node]):
                if child == start:
                    path = [node]
                    while previous[path[-1]] is not None:
                        path.append(previous[path[-1]])
                    return list(reversed(path)) + [start]
                if child in members and child not in previous:
                    previous[child] = node
                    following.append(child)
        frontier = following
    raise AssertionError("a strongly connected component without a cycle")



# The C++ standard library's headers (and the C headers it carries as <cX>);
# any other <...> header is the operating system's or a library's.
STANDARD_HEADERS = set(
    """algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
    chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
    coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
    cwctype deque exception execution expected filesystem format forward_list fstream functional
    future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale
    map memory memory_resource mutex new numbers numeric optional ostream queue random ranges
    ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
    stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
    type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
    version""".split()
)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.MULTILINE)
TABLE_ROW = re.compile(r"^\|(.*)\|\s*$")
NAME = re.compile(r"(never\s+)?`([^`]+)`")


class LayerTable:
    """The tables of the document's layer section."""

    def __init__(self):
        self.folders = {}  # folder -> (allowed folders and units, never units)
        self.units = {}  # folder -> {unit: allowed units of the folder}
        self.pure = {}  # folder -> units with no OS headers


def table_names(cell):
    """The `names` of a cell: (allowed, never) with folders' trailing / dropped."""
    allowed, never = set(), set()
    for match in NAME.finditer(cell):
        name = match.group(2).strip().rstrip("/")
        (never if match.group(1) else allowed).add(name)
    return allowed, never


def read_layer_table(root):
    """The layer section's tables; raises ValueError when it is missing or malformed."""
    path = os.path.join(root, ARCHITECTURE)
    with open(path, encoding="utf-8") as document:
        lines = document.read().splitlines()
    try:
        first = lines.index(LAYER_SECTION)
    except ValueError:
        raise ValueError(f"{path}: no section \"{LAYER_SECTION[3:]}\"") from None
    section = []
    for line in lines[first + 1 :]:
        if line.startswith("## "):
            break
        section.append(line)

    tables, rows = [], []
    for line in section + [""]:
        row = TABLE_ROW.match(line)
        if row:
            rows.append([cell.strip() for cell in row.group(1).split("|")])
        elif rows:
            tables.append(rows)
            rows = []

    table = LayerTable()
    for rows in tables:
        heading, body = rows[0], rows[2:]
        kind = heading[0].lower()
        for cells in body:
            if len(cells) != len(heading):
                raise ValueError(f"{path}: a row of the table \"{heading[0]}\" has {len(cells)} cells")
            key, _ = table_names(cells[0])
            if len(key) != 1:
                raise ValueError(f"{path}: a row of the table \"{heading[0]}\" names no single unit")
            key = key.pop()
            if kind == "folder" and "no os headers" in heading[1].lower():
                table.pure[key] = {f"{key}/{unit}" for unit in table_names(cells[1])[0]}
            elif kind == "folder":
                table.folders[key] = table_names(cells[1])
            elif kind.endswith(" unit"):
                folder, _ = table_names(heading[0])
                folder = folder.pop()
                table.units.setdefault(folder, {})[f"{folder}/{key}"] = {
                    f"{folder}/{unit}" for unit in table_names(cells[1])[0]
                }
            else:
                raise ValueError(f"{path}: a table of the layer section that is not known: {heading[0]}")
    if not table.folders:
        raise ValueError(f"{path}: the layer section has no folder table")
    return table


def read_system_includes(root, unit):
    """The <...> headers the unit's files include."""
    headers = set()
    for suffix in SOURCE_SUFFIXES:
        path = os.path.join(root, unit + suffix)
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as source:
                headers.update(SYSTEM_INCLUDE.findall(source.read()))
    return headers


def layer_faults(root, graph, table):
    """Every include against the table, and every row the tree no longer has."""
    faults = []
    folders = {os.path.dirname(unit) for unit in graph}
    for folder in sorted(folders - set(table.folders)):
        faults.append(f"folder {folder}/ has no row in the folder table")
    for folder in sorted(set(table.folders) - folders):
        faults.append(f"the folder table names {folder}/, which has no production code")
    for folder, rules in sorted(table.units.items()):
        present = {unit for unit in graph if os.path.dirname(unit) == folder}
        for unit in sorted(present - set(rules)):
            faults.append(f"unit {unit} has no row in the unit table of {folder}/")
        for unit in sorted(set(rules) - present):
            faults.append(f"the unit table of {folder}/ names {unit}, which is not there")
        for unit, allowed in sorted(rules.items()):
            for missing in sorted(allowed - present):
                faults.append(f"the unit table of {folder}/ lets {unit} include {missing}, which is not there")
    for folder, units in sorted(table.pure.items()):
        for unit in sorted(units):
            if unit not in graph:
                faults.append(f"the table of units with no OS headers names {unit}, which is not there")
                continue
            for header in sorted(read_system_includes(root, unit) - STANDARD_HEADERS):
                faults.append(f"OS header in a unit with none: {unit} includes <{header}>")

    for unit in sorted(graph):
        folder = os.path.dirname(unit)
        if folder not in table.folders:
            continue
        allowed, never = table.folders[folder]
        for target in sorted(graph[unit]):
            target_folder = os.path.dirname(target)
            if target_folder == folder:
                rules = table.units.get(folder)
                if rules is not None and unit in rules and target not in rules[unit]:
                    faults.append(f"include against the layers: {unit} -> {target} "
                                  f"(not in the unit table of {folder}/)")
                continue
            if target in never or not (target_folder in allowed or target in allowed):
                faults.append(f"include against the layers: {unit} -> {target} "
                              f"(not in the folder table's row of {folder}/)")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--warn-only", action="append", default=[], metavar="DIR")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    warn_only = [os.path.normpath(d) for d in args.warn_only]

    try:
        table = read_layer_table(root)
    except (OSError, ValueError) as error:
        print(f"check_layers: {error}", file=sys.stderr)
        return 1
    graph = read_units(root)
    failed = False
    for fault in layer_faults(root, graph, table):
        print(fault, file=sys.stderr)
        failed = True
    for component in strongly_connected(graph):
        cycle = cycle_in(graph, component)
        inside_warned = any(
            all(unit.startswith(d + os.sep) and os.sep not in unit[len(d) + 1 :] for unit in component)
            for d in warn_only
        )
        label = "warning: include cycle" if inside_warned else "include cycle"
        print(f"{label}: {' -> '.join(cycle)}", file=sys.stderr)
        if len(component) > len(cycle) - 1:
            print(f"  (units in the same tangle: {', '.join(component)})", file=sys.stderr)
        failed = failed or not inside_warned
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
