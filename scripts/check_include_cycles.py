#!/usr/bin/env python3
"""Fails when the include graph of the project's own code has a cycle.

A unit is x.h together with x.cpp; unit A includes unit B when A's header or
source includes B's header. Only production code counts: unit tests
(*_test.cpp), fuzz targets (*_fuzz.cpp) and test support (files in a
`testing` or `fake` folder, test_*.h) are left out, and so are build trees.

    scripts/check_include_cycles.py [ROOT] [--warn-only DIR]...

Prints every cycle found (one line each, "a -> b -> a") and exits 1; exits 0
when there is none. A cycle that lies wholly inside a --warn-only folder is
printed as a warning and does not fail the check.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".cpp")
SKIPPED_DIRS = {"build", ".git"}
TEST_SUPPORT_DIRS = {"testing", "fake"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def is_production(relative_path):
    name = os.path.basename(relative_path)
    parts = relative_path.split(os.sep)
    if name.endswith(("_test.cpp", "_fuzz.cpp")):
        return False
    if name.startswith("test_") or TEST_SUPPORT_DIRS.intersection(parts[:-1]):
        return False
    return True


def read_units(root):
    """Maps each unit ("dir/x") to the set of units its files include."""
    units = {}
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_DIRS and not d.startswith("."))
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


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--warn-only", action="append", default=[], metavar="DIR")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    warn_only = [os.path.normpath(d) for d in args.warn_only]

    graph = read_units(root)
    failed = False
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
