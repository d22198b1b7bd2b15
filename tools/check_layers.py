#!/usr/bin/env python3
"""Checks that the layers of src/ stand the right way up.

Usage: check_layers.py [SRC]   (default: the src/ folder beside tools/)

Each folder of src/ is a layer; LAYERS lists them from the bottom up, and is
the one place where their order is written (CMakeLists.txt reads it from
here). A file may include headers of its own layer and of the layers below
it, never of one above. Every folder of src/ must be in the list. Prints
each include that runs back up, with its file and line, and ends with exit
status 1 when there is one; with 0 and one line otherwise.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

# From the bottom up.
LAYERS = ["base", "parse", "res", "io", "fs", "delete", "app"]

INCLUDE = re.compile(r'^\s*#\s*include\s+("([^"/]+)/[^"]+")')


def check(src: Path) -> list:
    problems = []
    folders = sorted(entry.name for entry in src.iterdir() if entry.is_dir())
    for folder in folders:
        if folder not in LAYERS:
            problems.append(f"src/{folder}/ is in no layer: add it to LAYERS in {__file__}")
    rank = {name: index for index, name in enumerate(LAYERS)}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        own = path.relative_to(src).parts[0]
        if own not in rank:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
            match = INCLUDE.match(line)
            if match is None:
                continue
            target = match.group(2)
            if target not in rank:
                problems.append(f"{path.relative_to(src.parent)}:{number}: includes "
                                f"{target}/, which is in no layer")
            elif rank[target] > rank[own]:
                problems.append(f"{path.relative_to(src.parent)}:{number}: {own}/ includes "
                                f"{match.group(1)} from {target}/, a layer above it")
    return problems


def main(argv) -> int:
    src = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent / "src"
    problems = check(src)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layer order "
              f"{' < '.join(LAYERS)}")
        return 1
    print(f"check_layers: every include of src/ keeps the layer order {' < '.join(LAYERS)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
