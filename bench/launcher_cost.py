#!/usr/bin/env python3
"""What ./varnek's check costs: the same runs through the launcher and
straight under Wine.

    bench/launcher_cost.py [--folders N] [--rounds R] [--out FILE]

Two runs, each timed through ./varnek (whatever the launcher does around the
program: a plan run and the check of every planned item, or no more than the
start of Wine) and as `wine varnek.exe` (the program alone):

* many: N folders (10,000 by default) of one file each, every file named by
  one line of a list file, deleted for good with -d -u @list.txt;
* one: a single name in a folder of its own, deleted for good.

The tree is made again before every timed run, outside the timed span.
The program is build/default/varnek.exe, built by ./varnek; the Wine prefix
is that of $WINEPREFIX, or build/launcher-bench/wineprefix, with one
wineserver kept alive for the whole measurement: a wineserver that already
runs for the prefix (one of `wineserver -p`, say) is used as it is and left
running; otherwise one is started and ended at the end. Every run must end with
status 0 and leave nothing of what it was told to delete. Prints a Markdown
table of the medians and writes it to FILE (default
build/launcher-bench/launcher.md).
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from driver import find_wineserver  # noqa: E402  (the benchmark's own finder)

ROOT = Path(__file__).resolve().parent.parent
EXE = ROOT / "build" / "default" / "varnek.exe"
RUNNER = ROOT / "varnek"


def make_many(folder: Path, count: int) -> None:
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    lines = []
    for number in range(count):
        sub = folder / f"dir_{number:05d}"
        sub.mkdir()
        (sub / "f.txt").write_bytes(b"x")
        lines.append(f"dir_{number:05d}\\f.txt\r\n")
    (folder / "list.txt").write_bytes("".join(lines).encode())


def make_one(folder: Path) -> None:
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    (folder / "one.txt").write_bytes(b"x")


def timed(command, cwd: Path, env: dict) -> float:
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"launcher_cost: {command[:3]} ended with status {done.returncode}:\n"
                 + done.stderr.decode(errors="replace"))
    return elapsed


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--folders", type=int, default=10000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--out", default=str(ROOT / "build" / "launcher-bench" / "launcher.md"))
    options = parser.parse_args()

    work = ROOT / "build" / "launcher-bench"
    work.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", str(work / "wineprefix"))
    env["WINEDEBUG"] = "-all"
    env["XDG_DATA_HOME"] = str(work / "xdg")
    # ./varnek builds the program and makes the prefix when needed. A server
    # that runs before it is somebody's persistent one: it is used and left
    # alone. Otherwise the server of the first run ends on its own, and then
    # one is started that stays for the whole measurement; `wineserver -w`
    # waits for it to end, at most a while, in case a persistent one was
    # started meanwhile.
    own_server = find_wineserver(env["WINEPREFIX"]) is None
    subprocess.run([str(RUNNER), "-?"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    if own_server:
        try:
            subprocess.run(["wineserver", "-w"], env=env, timeout=30)
        except subprocess.TimeoutExpired:
            own_server = False
    if own_server:
        subprocess.run(["wineserver", "-p"], env=env, check=True)
        # The first program of a new server starts Wine's services, which
        # keep the output they inherit: they start here, with their output
        # nowhere.
        subprocess.run(["wineboot"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        many = work / "many"
        one = work / "one"
        runs = [
            ("many", f"{options.folders:,} files in {options.folders:,} folders, "
             "-d -u @list.txt", lambda: make_many(many, options.folders), many,
             ["-d", "-u", "@list.txt"], lambda: not any(many.glob("dir_*/f.txt"))),
            ("one", "one name, -u", lambda: make_one(one), one, ["-u", "one.txt"],
             lambda: not (one / "one.txt").exists()),
        ]
        rows = []
        for key, label, make, folder, args, gone in runs:
            times = {"launcher": [], "direct": []}
            for round_number in range(options.rounds + 1):
                for how, command in (("launcher", [str(RUNNER), *args]),
                                     ("direct", ["wine", str(EXE), *args])):
                    make()
                    subprocess.run(["sync"])
                    elapsed = timed(command, folder, env)
                    if not gone():
                        sys.exit(f"launcher_cost: {how} left files of {key} behind")
                    # The first round warms the server and the caches.
                    if round_number > 0:
                        times[how].append(elapsed)
            launcher = statistics.median(times["launcher"])
            direct = statistics.median(times["direct"])
            rows.append((label, launcher, direct))
        table = ["| Run | ./varnek | wine varnek.exe | Check added | Ratio |",
                 "|---|---:|---:|---:|---:|"]
        for label, launcher, direct in rows:
            table.append(f"| {label} | {launcher:.2f} s | {direct:.2f} s | "
                         f"{launcher - direct:.2f} s | {launcher / direct:.2f} |")
        text = "\n".join(table) + "\n"
        print(text, end="")
        Path(options.out).write_text(
            f"Medians of {options.rounds} rounds after one warm-up round.\n\n" + text)
    finally:
        if own_server:
            subprocess.run(["wineserver", "-k"], env=env)
    return 0


if __name__ == "__main__":
    sys.exit(main())
