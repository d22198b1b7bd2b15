#!/usr/bin/env python3
"""What the program's own guard and ./varnek cost, measured in pairs.

    bench/guard_cost.py --before EXE [--files N] [--rounds R] [--out FILE]

Two questions, each answered by rounds of A B A B runs in one go, the tree
made again before every timed run (outside the timed span):

* the guard: the same deletion by EXE (a build without the per-item checks
  of the trash and the moving aside of -d -u folders, given with --before)
  and by build/default/varnek.exe; N files in one folder to the trash and
  for good, and N/20 folders of 20 files each to the trash with -s (the
  trash's facts are made once per folder). Per item: the median of the
  paired differences divided by the items.
* the launcher: `./varnek` against `wine varnek.exe` for one name and for
  N x 5 files named in a list file, and a cold start of each (no wineserver
  for the prefix, so that the start makes one).

Every run must end with status 0 and leave nothing of what it was told to
delete. Prints a Markdown table and writes it to FILE (default
build/guard-bench/guard.md). Uses its own Wine prefix in build/guard-bench.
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

ROOT = Path(__file__).resolve().parent.parent
EXE = ROOT / "build" / "default" / "varnek.exe"
RUNNER = ROOT / "varnek"
PLACE = ROOT / "build" / "guard-bench"


def make_flat(folder: Path, count: int) -> None:
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for number in range(count):
        (folder / f"f{number:05d}.txt").write_bytes(b"x")


def make_folders(folder: Path, count: int) -> None:
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for number in range(count // 20):
        sub = folder / f"d{number:04d}"
        sub.mkdir()
        for inner in range(20):
            (sub / f"f{inner:02d}.txt").write_bytes(b"x")


def make_listed(folder: Path, count: int) -> None:
    make_flat(folder, count)
    (folder / "list.txt").write_bytes("".join(f"f{n:05d}.txt\r\n" for n in range(count)).encode())


def empty_trash(data_home: Path) -> None:
    shutil.rmtree(data_home / "Trash", ignore_errors=True)


def timed(command, cwd: Path, env: dict) -> float:
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"guard_cost: {command} ended with {done.returncode}: "
                 f"{done.stderr.decode(errors='replace')}")
    return elapsed


def check_gone(folder: Path, keep=("list.txt",)) -> None:
    """Nothing is left but the folders and the list file."""
    left = [os.path.join(top, name) for top, _, files in os.walk(folder) for name in files
            if name not in keep]
    if left:
        sys.exit(f"guard_cost: {len(left)} files left in {folder}, such as {left[0]}")


def wait_no_server(env: dict) -> None:
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)


def paired(rounds: int, a, b) -> tuple:
    """Medians of A's and B's times, of B/A, and of B-A, over A B A B rounds."""
    times_a, times_b = [], []
    for _ in range(rounds):
        times_a.append(a())
        times_b.append(b())
    ratios = [tb / ta for ta, tb in zip(times_a, times_b)]
    differences = [tb - ta for ta, tb in zip(times_a, times_b)]
    return (statistics.median(times_a), statistics.median(times_b), statistics.median(ratios),
            min(ratios), max(ratios), statistics.median(differences))


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True, type=Path)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--out", type=Path, default=PLACE / "guard.md")
    options = parser.parse_args()
    work = PLACE / "work"
    data_home = PLACE / "data"
    env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=str(PLACE / "wineprefix"),
               XDG_DATA_HOME=str(data_home), LC_ALL="C.UTF-8")
    env.pop("WINELOADERNOEXEC", None)
    (PLACE / "wineprefix").mkdir(parents=True, exist_ok=True)
    subprocess.run(["wineserver", "-p"], env=env, check=True)
    subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    rows = []

    def deletion(exe: Path, make, args, keep=("list.txt",)):
        def run() -> float:
            make(work, options.files)
            empty_trash(data_home)
            took = timed(["wine", str(exe), "-n", *args], work, env)
            check_gone(work, keep)
            return took
        return run

    for label, make, args, items in (
            (f"{options.files} files to the trash", make_flat, ["*.txt"], options.files),
            (f"{options.files} files for good (-u)", make_flat, ["-u", "*.txt"], options.files),
            (f"{options.files // 20} folders of 20 files to the trash (-s)", make_folders,
             ["-s", "*.txt"], options.files // 20 * 20)):
        keep = ("list.txt",)
        a, b, ratio, low, high, difference = paired(
            options.rounds, deletion(options.before, make, args, keep),
            deletion(EXE, make, args, keep))
        rows.append((f"guard: {label}", a, b, ratio, low, high,
                     f"{difference / items * 1e6:+.1f} us an item"))

    many = options.files * 5

    def launched(runner, make, args, count):
        def run() -> float:
            make(work, count)
            return timed([*runner, *args], work, env)
        return run

    direct = ["wine", str(EXE)]
    through = [str(RUNNER)]
    for label, make, args, count in (
            ("one name, for good", make_flat, ["-u", "f00000.txt"], 1),
            (f"{many} files in a list, for good", make_listed, ["-u", "-n", "@list.txt"], many)):
        a, b, ratio, low, high, difference = paired(
            options.rounds, launched(direct, make, args, count),
            launched(through, make, args, count))
        rows.append((f"./varnek against wine varnek.exe: {label}", a, b, ratio, low, high,
                     f"{difference * 1e3:+.1f} ms a run"))

    def cold(runner):
        def run() -> float:
            make_flat(work, 1)
            wait_no_server(env)
            time.sleep(5)
            return timed([*runner, "-u", "f00000.txt"], work, env)
        return run

    a, b, ratio, low, high, difference = paired(max(2, options.rounds // 2), cold(direct),
                                                cold(through))
    rows.append(("./varnek against wine varnek.exe: a cold start (5 s idle, no server)", a, b,
                 ratio, low, high, f"{difference * 1e3:+.1f} ms a run"))
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)

    lines = ["| run | A (s) | B (s) | B/A median | B/A min-max | difference |",
             "|---|---:|---:|---:|---:|---:|"]
    for label, a, b, ratio, low, high, difference in rows:
        lines.append(f"| {label} | {a:.3f} | {b:.3f} | {ratio:.3f} | {low:.3f}-{high:.3f} | "
                     f"{difference} |")
    text = "\n".join(lines) + "\n"
    options.out.parent.mkdir(parents=True, exist_ok=True)
    options.out.write_text(text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
