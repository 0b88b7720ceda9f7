#!/usr/bin/env python3
"""Which folder of src/ includes which: one line per folder with the folders its files include.

    tools/include_graph.py [SRC_DIR] [--dot]

A folder is a path under src/ down to the second level (engine/physics, vehicle, app/harness), so a
service's backend counts as its service. Includes of a folder's own files and of outside libraries are
left out. --dot prints a Graphviz graph instead of the list.
"""
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(rel_path):
    parts = rel_path.split("/")[:-1]
    return "/".join(parts[:2]) if parts else "."


def main(argv):
    dot = "--dot" in argv
    args = [a for a in argv if not a.startswith("--")]
    src = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    src = os.path.normpath(src)
    edges = defaultdict(lambda: defaultdict(int))
    folders = set()
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".hpp", ".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            here = folder_of(os.path.relpath(path, src))
            folders.add(here)
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m or not os.path.exists(os.path.join(src, m.group(1))):
                        continue
                    there = folder_of(m.group(1))
                    if there != here:
                        edges[here][there] += 1
    if dot:
        print("digraph includes {\n  rankdir=LR;")
        for a in sorted(edges):
            for b in sorted(edges[a]):
                print(f'  "{a}" -> "{b}" [label={edges[a][b]}];')
        print("}")
        return 0
    for a in sorted(folders):
        outs = ", ".join(f"{b} ({n})" for b, n in sorted(edges[a].items()))
        print(f"{a:18} -> {outs or '-'}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
