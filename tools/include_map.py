#!/usr/bin/env python3
"""Lists the includes between the program's folders and checks them.

Each line is one edge: the including folder, the included folder, how many
includes make it, and whether the layering allows it. Ends with status 1
when any edge is not allowed.

    python3 tools/include_map.py          # the map, from the project root
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The folders of the program, and which other folders each one may include.
ALLOWED = {
    "runtime": set(),
    "lines": {"runtime"},
    "console": {"runtime"},
    "console/tty": {"console", "runtime"},
    "screen": {"console", "lines", "runtime"},
    "app": {"screen", "console", "console/tty", "lines", "runtime"},
}
FOLDERS = sorted(ALLOWED, key=len, reverse=True)  # console/tty before console

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    for folder in FOLDERS:
        if path == folder or path.startswith(folder + "/"):
            rest = path[len(folder) + 1:]
            if "/" not in rest:
                return folder
    return path.rsplit("/", 1)[0] if "/" in path else ""


def main():
    edges = {}
    for source in sorted(ROOT.rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        rel = source.relative_to(ROOT).as_posix()
        here = folder_of(rel)
        if here not in ALLOWED:
            continue  # tests, benchmarks, build trees
        for line in source.read_text(errors="replace").splitlines():
            match = INCLUDE.match(line)
            if not match:
                continue
            there = folder_of(match.group(1))
            if there != here:
                edges[(here, there)] = edges.get((here, there), 0) + 1
    bad = 0
    for (here, there), count in sorted(edges.items()):
        ok = there in ALLOWED[here]
        bad += not ok
        print(f"{here:12} -> {there:12} {count:3}  {'ok' if ok else 'NOT ALLOWED'}")
    if bad:
        print(f"{bad} edge(s) not allowed", file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
