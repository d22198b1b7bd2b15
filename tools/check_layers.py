#!/usr/bin/env python3
"""Checks that the layers of src/ stand the right way up.

Usage: check_layers.py [SRC]   (default: the src/ folder beside tools/)

Each folder of src/ is a layer; LAYERS lists them from the bottom up, and is
the one place where their order is written (CMakeLists.txt reads it from
here). A file may include headers of its own layer and of the layers below
it, never of one above. Every folder of src/ must be in the list, with a
README.md that says what it holds and what may use it. A unit
(NAME.h with NAME.cpp) may not use, through its includes, a unit that uses
it back, directly or round a longer ring. Prints each include that runs back
up and each ring of units, and ends with exit status 1 when there is one;
with 0 and one line otherwise.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

# From the bottom up.
LAYERS = ["base", "parse", "res", "io", "fs", "record", "delete", "undo", "app"]

INCLUDE = re.compile(r'^\s*#\s*include\s+("([^"/]+)/[^"]+")')


def check(src: Path) -> list:
    problems = []
    folders = sorted(entry.name for entry in src.iterdir() if entry.is_dir())
    for folder in folders:
        if folder not in LAYERS:
            problems.append(f"src/{folder}/ is in no layer: add it to LAYERS in {__file__}")
        elif not (src / folder / "README.md").is_file():
            problems.append(f"src/{folder}/ has no README.md that says what it holds and what "
                            "may use it")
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
    return problems + rings(src)


def rings(src: Path) -> list:
    """The rings of units that use each other through their includes."""
    uses = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        unit = path.relative_to(src).with_suffix("").as_posix()
        targets = uses.setdefault(unit, set())
        for line in path.read_text(encoding="utf-8").splitlines():
            match = INCLUDE.match(line)
            if match is not None:
                target = match.group(1).strip('"')
                if target.endswith(".h") and target[:-2] != unit:
                    targets.add(target[:-2])
    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, found, counter = {}, {}, set(), [], [], [0]
    for start in sorted(uses):
        if start in index:
            continue
        work = [(start, iter(sorted(uses.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, successors = work[-1]
            advanced = False
            for target in successors:
                if target not in uses:
                    continue
                if target not in index:
                    index[target] = low[target] = counter[0]
                    counter[0] += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(uses[target]))))
                    advanced = True
                    break
                if target in on_stack:
                    low[unit] = min(low[unit], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[unit])
            if low[unit] == index[unit]:
                ring = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    ring.append(member)
                    if member == unit:
                        break
                if len(ring) > 1:
                    found.append(sorted(ring))
    return [f"src/: units that use each other: {', '.join(ring)}" for ring in sorted(found)]


def main(argv) -> int:
    src = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parent.parent / "src"
    problems = check(src)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} problem(s) with the layer order "
              f"{' < '.join(LAYERS)} or rings of units")
        return 1
    print(f"check_layers: every include of src/ keeps the layer order {' < '.join(LAYERS)}, "
          "and no units use each other")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
