#!/usr/bin/env python3
"""Checks the engine's folders against the layer table (cmake/layers.txt).

  check-layers.py --source DIR [--nm NM] [LIB.a ...]

Two views of the same rule, each failing on its own:
  - includes: a file of folder F may include "G/..." only for G = F or a folder F may use;
  - object code: every symbol a library ravlo_F leaves undefined must not be defined by one of
    our other libraries that F may not use (a static library links whatever the program pulls
    in, so a forbidden call would otherwise link quietly).
The table must be acyclic and name only known folders. Exit status 1 lists every violation.
"""
import argparse
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp", ".S", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def read_table(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            m = re.fullmatch(r"([a-z]+):\s*(.*)", line)
            if not m:
                raise SystemExit(f"{path}:{number}: not 'folder: folders...'")
            table[m.group(1)] = m.group(2).split()
    return table


def table_problems(table):
    problems = []
    for folder, uses in table.items():
        for used in uses:
            if used not in table:
                problems.append(f"layers: {folder} uses {used}, which is not in the table")
    # Depth-first search for a cycle.
    state = {}

    def visit(folder, trail):
        if state.get(folder) == "done":
            return
        if state.get(folder) == "open":
            cycle = trail[trail.index(folder):] + [folder]
            problems.append("layers: cycle " + " -> ".join(cycle))
            return
        state[folder] = "open"
        for used in table.get(folder, []):
            visit(used, trail + [folder])
        state[folder] = "done"

    for folder in table:
        visit(folder, [])
    return problems


def closure(table, folder):
    seen, todo = {folder}, [folder]
    while todo:
        for used in table.get(todo.pop(), []):
            if used not in seen:
                seen.add(used)
                todo.append(used)
    return seen


def include_problems(source, table):
    problems = []
    for folder in table:
        root = os.path.join(source, folder)
        if not os.path.isdir(root):
            continue
        allowed = closure(table, folder)
        for base, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1).split("/", 1)[0]
                    if "/" in m.group(1) and target in table and target not in allowed:
                        line = text.count("\n", 0, m.start()) + 1
                        rel = os.path.relpath(path, source)
                        problems.append(f"{rel}:{line}: {folder} may not include {m.group(1)}")
    return problems


def symbols(nm, library):
    """(defined, undefined) symbol sets of a static library; weak and common definitions, which
    several objects may carry (inline functions, templates), do not count as owned."""
    out = subprocess.run([nm, "--defined-only", "-g", library], capture_output=True, text=True, check=True).stdout
    defined = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "TDBR":
            defined.add(parts[2])
    out = subprocess.run([nm, "--undefined-only", "-g", library], capture_output=True, text=True, check=True).stdout
    undefined = {line.split()[-1] for line in out.splitlines() if line.strip() and not line.endswith(":")}
    return defined, undefined


def demangle(name):
    try:
        return subprocess.run(["c++filt", "-_", name], capture_output=True, text=True).stdout.strip() or name
    except OSError:
        return name


def link_problems(nm, libraries, table):
    folders = {}
    for library in libraries:
        m = re.fullmatch(r"libravlo_([a-z]+)\.a", os.path.basename(library))
        if not m or m.group(1) not in table:
            raise SystemExit(f"check-layers: {library} is not a layer library")
        folders[m.group(1)] = symbols(nm, library)
    owner = {}
    for folder, (defined, _) in folders.items():
        for symbol in defined:
            owner.setdefault(symbol, set()).add(folder)
    problems = []
    for folder, (defined, undefined) in sorted(folders.items()):
        allowed = closure(table, folder)
        for symbol in sorted(undefined - defined):
            owners = owner.get(symbol, set())
            if owners and not owners & allowed:
                problems.append(f"libravlo_{folder}.a refers to {demangle(symbol)}, defined in "
                                f"{', '.join(sorted(owners))}, which {folder} may not use")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--nm", default="nm")
    parser.add_argument("libraries", nargs="*")
    args = parser.parse_args()
    table = read_table(os.path.join(args.source, "cmake", "layers.txt"))
    problems = table_problems(table)
    if not problems:
        problems += include_problems(args.source, table)
        if args.libraries:
            problems += link_problems(args.nm, args.libraries, table)
    for problem in problems:
        print(f"layer rule: {problem}", file=sys.stderr)
    if problems:
        print(f"layer rule: {len(problems)} violation(s); the allowed uses are in cmake/layers.txt", file=sys.stderr)
        return 1
    print(f"layer rule: {len(table)} folders, includes{' and object code' if args.libraries else ''} keep to the table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
