#!/usr/bin/env python3
"""Checks the folder layering of the source tree.

Every quoted include names its folder ("poly/poly.h"); a file may include
headers of its own folder and of folders on a lower layer only. Folders on
one layer are siblings and do not include each other. A folder that holds
C or C++ sources but is not in LAYERS is an error too, so a new folder has
to be placed before it can be used. Per-ISA files (NAME_avx2.cpp,
NAME_avx512.cpp) must open their target region after their last include. With strict layers an include cycle
between folders cannot exist; the graph is checked for one anyway, so that
the report names it if LAYERS is ever loosened.

usage: check_layers.py [ROOT]      (default: the checkout this script is in)
Prints the folder graph; exits 1 with one line per offending include.
"""
import os
import re
import sys

# Lowest first. Each inner list is one layer.
LAYERS = [
    ["base"],  # processor features, taint marks
    ["poly"],  # types, FFT, arithmetic modulo Q, wipe
    ["hash"],  # SHAKE, the generator
    ["keygen"],  # key record, precomputation, key generation, solver
    ["sign"],  # samplers, signing, exact verification, key checks
    ["wire"],  # byte layouts of keys and signatures
    ["api"],  # the C interface
    ["kat"],  # the KAT driver (over the C interface; poly/ and hash/ for its fixed state)
    ["cli", "tools"],  # the ostrel command; the diagnostic commands
    ["testutil"],  # helpers shared by tests and benchmarks
    ["tests", "bench", "fuzz", "ct", "examples"],
]
RANK = {folder: i for i, layer in enumerate(LAYERS) for folder in layer}
# In a per-ISA file the target region opens after every include, or the
# headers' inline functions would be compiled for that ISA too.
ISA_FILE = re.compile(r"_avx(2|512)\.cpp$")
REGION_BEGIN = re.compile(r'^\s*#\s*include\s+"base/target_avx(2|512)_begin\.h"', re.M)
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SKIP = {"build", ".git", "python", "docs", "scripts", "cmake", "api_examples"}


def sources(root):
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if top in SKIP or top.startswith(".") or top.startswith("build") or not os.path.isdir(path):
            continue
        for d, subdirs, files in os.walk(path):
            subdirs[:] = [s for s in subdirs if s != "build"]
            for f in sorted(files):
                if SOURCE.search(f):
                    yield top, os.path.join(d, f)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    errors, edges = [], {}
    for folder, path in sources(root):
        rel = os.path.relpath(path, root)
        if folder not in RANK:
            errors.append(f"{rel}: folder '{folder}' has no place in the layers")
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if ISA_FILE.search(path):
            begin = REGION_BEGIN.search(text)
            if begin is None:
                errors.append(f"{rel}: a per-ISA file without its target region")
            else:
                late = [t for t in INCLUDE.findall(text[begin.end():]) if t != "base/target_end.h"]
                if late:
                    errors.append(f"{rel}: includes \"{late[0]}\" inside its target region")
        for target in INCLUDE.findall(text):
            if "/" not in target:
                continue  # a header beside the file
            dep = target.split("/", 1)[0]
            if dep == folder:
                continue
            if dep not in RANK:
                if os.path.isdir(os.path.join(root, dep)):
                    errors.append(f"{rel}: includes \"{target}\" from unplaced folder '{dep}'")
                continue  # a system header written with quotes
            edges.setdefault(folder, set()).add(dep)
            if RANK[dep] >= RANK[folder]:
                how = "a sibling" if RANK[dep] == RANK[folder] else "a higher layer"
                errors.append(f"{rel}: includes \"{target}\" from {how} ('{dep}' is not below '{folder}')")

    # A cycle in the folder graph (impossible while the rules above hold).
    state = {}

    def visit(node, stack):
        state[node] = 1
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                errors.append("folder cycle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, stack + [nxt])
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])

    for folder in sorted(edges, key=lambda f: (RANK[f], f)):
        print(f"{folder:9} -> {', '.join(sorted(edges[folder], key=lambda f: RANK[f]))}")
    if errors:
        print("\n".join(errors), file=sys.stderr)
        print(f"layering check FAILED: {len(errors)} problem(s)", file=sys.stderr)
        return 1
    print("layering check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
