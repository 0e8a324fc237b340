#!/usr/bin/env python3
"""Lists the includes between the program's folders and checks them.

Each line is one edge: the including folder, the included folder, how many
includes make it, and whether the layering allows it. Ends with status 1
when any edge is not allowed.

    python3 tools/include_map.py          # the map, from the project root

The layering is read from the build: each folder's CMakeLists.txt makes it
a library with vorn_layer(<target> <folder> SOURCES ... LINKS ...), and a
folder may include the folders of the libraries it LINKS. The compiler
lets a library see the headers of those libraries and of the ones they
link in turn (cmake/layers.cmake); the map asks a little more, that LINKS
names every folder included.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

LAYER_CALL = re.compile(r"\bvorn_layer\s*\(([^)]*)\)")
COMMENT = re.compile(r"#[^\n]*")


def read_layers():
    """The folders of the program, and which other folders each may include,
    from the vorn_layer() calls of the CMakeLists.txt files."""
    layers = {}  # target: (folder, linked targets)
    for cmake_file in sorted(ROOT.rglob("CMakeLists.txt")):
        if cmake_file.relative_to(ROOT).parts[0] == "build":
            continue
        text = COMMENT.sub("", cmake_file.read_text())
        for call in LAYER_CALL.finditer(text):
            words = call.group(1).split()
            target, folder = words[0], words[1]
            links, keyword = [], None
            for word in words[2:]:
                if word in ("SOURCES", "LINKS"):
                    keyword = word
                elif keyword == "LINKS":
                    links.append(word)
            layers[target] = (folder, links)
    if not layers:
        sys.exit(f"include_map: no vorn_layer() call under {ROOT}")
    return {
        folder: {layers[link][0] for link in links if link in layers}
        for folder, links in layers.values()
    }


ALLOWED = read_layers()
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
