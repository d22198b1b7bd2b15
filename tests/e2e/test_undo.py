"""-undo: a real run keeps the record of what it sent to the Recycle Bin, and
an undo puts that run back, item by item, through the bin's own Restore.

Every undo here is checked against the disk as Windows sees it (names,
content, sizes, attributes, creation and last-write times, through the
tree_state helper) and against the trash, which must hold again exactly what
it held before the run. Each test has a victim: an item of another run that
must stay in the bin, or a file that took an original path, which must stay
as it is.

The records live in the per-user application-data folder of the Wine prefix
(%LOCALAPPDATA%\\VARNEK\\Runs), which every test of the session shares; the
records fixture (conftest.py) empties it before and after each test here,
and the tests run one at a time.

The random cases take VARNEK_UNDO_CASES (and VARNEK_MODEL_SEED) for a longer
run by hand.
"""

from __future__ import annotations

import os
import random
import re
import time
from datetime import datetime, timedelta, timezone
from pathlib import Path

import pytest

from catalogue import CATALOGUE
from helpers import (RECORD_NAME, File, console_command, console_status, console_wait_text,
                     foreground_command, windows_path)
from test_model import (SEED, decode_output, random_command_line, random_tree,
                        remaining_snapshot, tree_description)

CASES = int(os.environ.get("VARNEK_UNDO_CASES", "16"))
UTC_TIME = "%Y-%m-%dT%H:%M:%S"

TAKEN = "Original path is taken, not restored"
GONE = "Not in the Recycle Bin"
FOR_GOOD = "Removed for good, cannot be restored"
AMBIGUOUS = "More than one item in the Recycle Bin fits, not restored"
WAY_CHANGED = "A folder on its way is not the folder it was, not restored"


# ---------------------------------------------------------------------------
# The records, the tree as Windows sees it, and the trash


def windows_record(path: Path) -> str:
    """The Windows path of a record file, as the program names it: on
    drive C: of the prefix."""
    parts = path.parts
    at = parts.index("users")
    return "C:\\" + "\\".join(parts[at:])


def record_files(folder: Path, kind: str = "run") -> list:
    if not folder.is_dir():
        return []
    return sorted(entry for entry in folder.iterdir() if entry.name.endswith("." + kind)
                  and RECORD_NAME.match(entry.name))


def windows_view(run_tool, folder: Path) -> dict:
    """relative path -> (attributes, size, creation, last write) as Windows
    reports them."""
    result = run_tool("tree_state", [windows_path(folder)])
    view = {}
    for line in result.stdout.decode("utf-8").splitlines():
        path, attributes, size, created, written = line.split("\t")
        view[path.replace("\\", "/")] = (attributes, int(size), int(created), int(written))
    return view


def tree_state(run_tool, tree, folder: Path) -> tuple:
    return tree.snapshot(folder), windows_view(run_tool, folder)


def without_write_times(view: dict, folders: set) -> dict:
    """The view with the times of these folders left out: a folder that an
    item left and came back to was written twice. (Under Wine a folder's
    creation time moves with its last-write time: Wine gives the older of
    the Linux change and modification times, and both move.)"""
    return {path: (value[:2] if path in folders else value) for path, value in view.items()}


def parents(paths) -> set:
    result = set()
    for path in paths:
        parent = path.rpartition("/")[0]
        result.add(parent)
    return result


def bin_state(trash) -> list:
    return sorted((entry.name, entry.original_path, entry.deletion_date, repr(entry.content))
                  for entry in trash.entries())


def lines(data: bytes) -> list:
    found, problem = decode_output(data)
    assert not problem, problem
    return found


def relative_item(printed: str, work_dir: Path) -> str:
    """The path below work_dir of an item as a deletion line shows it."""
    if printed[1:3] == ":\\":
        path = Path(printed[2:].replace("\\", "/"))
        return path.relative_to(os.path.realpath(work_dir)).as_posix()
    return printed.replace("\\", "/")


def shown(relative: str) -> str:
    return relative.replace("/", "\\")


# ---------------------------------------------------------------------------
# Random trees and command lines: run, undo, and everything is as before


def run_earlier(run, folder: Path, name: str = "kept.txt") -> Path:
    """A run before the one under test, which sends one file to the bin."""
    folder.mkdir(exist_ok=True)
    victim = folder / name
    victim.write_bytes(b"an item of an earlier run\n")
    result = run([windows_path(victim)])
    assert result.status == 0 and not victim.exists(), result.describe()
    return victim


@pytest.mark.parametrize("case", range(CASES))
def test_random_runs_are_undone_whole(case, run, run_tool, tree, trash, work_dir, tmp_path,
                                      records):
    rng = random.Random(f"undo:{SEED}:{case}")
    root = random_tree(rng)
    tree.make(tree_description(root))
    assert tree.snapshot() == remaining_snapshot(root)
    victim = run_earlier(run, tmp_path / "other")
    bin_before = bin_state(trash)
    before = tree_state(run_tool, tree, work_dir)

    now = datetime.now(timezone.utc)
    while True:
        arguments, options, _ = random_command_line(rng, root, work_dir, now)
        if not (options.folders and options.limits):
            break
    result = run(arguments)
    report = f"seed {SEED}, case {case}: {arguments}\n{result.describe()}"
    assert result.status == 0, report
    after_run = tree_state(run_tool, tree, work_dir)
    gone = sorted(set(before[0]) - set(after_run[0]))
    top = [path for path in gone if path.rpartition("/")[0] not in gone]
    # What went, one by one: an item inside a folder may go before the
    # folder goes too (-s with -d), and both are items of the run. In the
    # order of the lines; with -n, to the trash, the items it got.
    if not options.quiet:
        deleted = [relative_item(line[len("Deleted   "):], work_dir)
                   for line in lines(result.stdout) if line.startswith("Deleted   ")]
    elif not options.permanent:
        deleted = [os.path.relpath(path, os.path.realpath(work_dir)).replace(os.sep, "/")
                   for path in trash.original_paths() if path != str(victim)]
    else:
        deleted = None
    if deleted is not None:
        assert set(top) <= set(deleted), report
        assert all(any(path == item or path.startswith(item + "/") for item in top)
                   for path in deleted), report

    undo = run(["-undo", "-w"])
    report += f"\nundo:\n{undo.describe()}"
    undo_lines = lines(undo.stdout)
    if not top:
        # The run took nothing and kept no record: the undo goes back to
        # the run before it.
        assert undo.status == 0, report
        assert undo_lines == [f"Restored  {windows_path(victim)}", "1 file restored."], report
        assert trash.is_empty(), report
        assert tree_state(run_tool, tree, work_dir) == before, report
        last = run(["-undo"])
        assert (last.status, last.stdout, last.stderr) == (0, b"", b"No run to undo.\r\n")
        return

    words = ("file/folder", "files/folders") if options.folders else ("file", "files")
    # Each item has its line, the last one first (the order is known when
    # the run printed its lines, that is without -n).
    line_of = (lambda path: f"{shown(path)} - {FOR_GOOD}") if options.permanent else \
        (lambda path: f"Restored  {shown(path)}")
    if deleted is not None:
        assert sorted(undo_lines[:-1]) == sorted(line_of(path) for path in deleted), report
    if not options.quiet:
        assert undo_lines[:-1] == [line_of(path) for path in reversed(deleted)], report
    if options.permanent:
        # The record says that the items were removed for good; nothing changes.
        assert all(line.endswith(f" - {FOR_GOOD}") for line in undo_lines[:-1]), report
        assert undo_lines[-1] == f"0 {words[1]} restored.", report
        assert tree_state(run_tool, tree, work_dir) == after_run, report
    else:
        count = len(deleted)
        assert undo_lines[-1] == f"{count} {words[0] if count == 1 else words[1]} restored.", \
            report
        now_state = tree_state(run_tool, tree, work_dir)
        assert now_state[0] == before[0], report
        # The folders that items left and came back to, also a folder that
        # went itself after an item in it had gone.
        touched = parents(deleted)
        assert without_write_times(now_state[1], touched) == \
            without_write_times(before[1], touched), report
    assert undo.status == 0 and undo.stderr == b"", report
    # The bin holds what it held before the run: the earlier run's item.
    assert bin_state(trash) == bin_before, report

    # A second undo goes back to the run before: the victim comes back.
    second = run(["-undo"])
    assert second.stdout == f"Restored  {windows_path(victim)}\r\n1 file restored.\r\n".encode(), \
        report
    assert victim.read_bytes() == b"an item of an earlier run\n"
    assert trash.is_empty(), report


def covered(path: str, items) -> bool:
    return any(path == item or path.startswith(item + "/") for item in items)


def plan_items(run_tool, work_dir: Path, relatives) -> bytes:
    """The item records of a plan for these items, in this order."""
    records = b""
    for relative in relatives:
        full = work_dir / relative
        kind = b"folder" if (full.is_dir() or relative.endswith("/")) else b"file"
        records += (b"item\t" + kind + b"\t" + windows_path(full).encode() + b"\t" +
                    str(full).encode() + b"\n")
    return records


@pytest.mark.parametrize("case", range(CASES))
def test_random_runs_are_undone_item_by_item(case, run, run_tool, tree, trash, work_dir,
                                             tmp_path, records):
    # A random run after an earlier one. -undo:2 -l:FILE plans the earlier
    # run; -undo -l:FILE NAME... plans and -undo NAME... restores exactly the
    # named items of the last run; -undo:2 then reaches the earlier run,
    # whose record stayed; a last -undo brings the rest of the last run.
    rng = random.Random(f"undo-names:{SEED}:{case}")
    victim = run_earlier(run, tmp_path / "other")
    plan = tmp_path / "plan.txt"
    # A random command line may rightly take nothing (the model tests check
    # those runs); this case needs one that takes an item, so another is
    # drawn. The seed is fixed: the draws are the same on every machine.
    for _attempt in range(20):
        root = random_tree(rng)
        tree.make(tree_description(root))
        before = tree_state(run_tool, tree, work_dir)
        while True:
            arguments, options, _ = random_command_line(rng, root, work_dir,
                                                        datetime.now(timezone.utc))
            if not (options.folders and options.limits) and not options.permanent and \
                    not options.quiet:
                break
        result = run(arguments)
        report = f"seed {SEED}, case {case}: {arguments}\n{result.describe()}"
        assert result.status == 0, report
        deleted = [relative_item(line[len("Deleted   "):], work_dir)
                   for line in lines(result.stdout) if line.startswith("Deleted   ")]
        if deleted:
            break
    else:
        pytest.fail(f"seed {SEED}, case {case}: no run of 20 took an item, so nothing of the "
                    "undo was tested")
    after_run = tree_state(run_tool, tree, work_dir)
    bin_after_run = bin_state(trash)
    folder_items = {path for path in deleted if isinstance(before[0].get(path), dict)
                    or any(other.startswith(path + "/") for other in before[0])}

    # The earlier run, planned through -undo:2: nothing changes.
    result = run([f"-l:{windows_path(plan)}", "-undo:2"])
    assert result.stdout == f"Selected  {windows_path(victim)}\r\n1 file selected.\r\n" \
        .encode(), report
    data = plan.read_bytes()
    assert data.endswith(b"stopped\tundo\n" + plan_items(run_tool, victim.parent, [victim.name]) +
                         b"end\t1\n"), report

    # Some of the last run's items by name: those whose folder is not an
    # item of the run too (such an item would wait for its folder).
    free = [path for path in deleted if path.rpartition("/")[0] not in deleted]
    named = rng.sample(free, rng.randint(1, len(free)))
    order = [path for path in reversed(deleted) if path in named]
    names = [shown(path) for path in named]
    result = run([f"-l:{windows_path(plan)}", "-undo", "-w", *names])
    assert lines(result.stdout)[:-1] == [f"Selected  {shown(path)}" for path in order], report
    data = plan.read_bytes()
    items = b"".join(
        b"item\t" + (b"folder" if path in folder_items else b"file") + b"\t" +
        windows_path(work_dir / path).encode() + b"\t" + str(work_dir / path).encode() + b"\n"
        for path in order)
    assert data.endswith(b"stopped\tundo\n" + items + f"end\t{len(order)}\n".encode()), report
    assert tree_state(run_tool, tree, work_dir) == after_run, report
    assert bin_state(trash) == bin_after_run, report

    result = run(["-undo", "-e", "-w", *names])
    report += f"\nundo {names}:\n{result.describe()}"
    assert result.status == 0, report
    assert lines(result.stdout)[:-1] == [f"Restored  {shown(path)}" for path in order], report
    # What came back is exactly what was named, whole, with its times; the
    # items of a named folder that went on their own stay in the bin.
    rest = [path for path in deleted if path not in named]
    now_state = tree_state(run_tool, tree, work_dir)
    expected = {path: value for path, value in before[0].items()
                if path in after_run[0] or (covered(path, named) and not covered(path, rest))}
    assert now_state[0] == expected, report
    touched = parents(deleted) | set(named)
    view_expected = {path: value for path, value in before[1].items() if path in expected}
    assert without_write_times(now_state[1], touched) == \
        without_write_times(view_expected, touched), report

    # The earlier run, with the last one still recorded for its other items
    # (once each of them is back, the last run is undone, and the earlier
    # one is the newest run to undo).
    rest = [path for path in deleted if path not in named]
    result = run(["-undo:2" if rest else "-undo"])
    assert result.stdout == f"Restored  {windows_path(victim)}\r\n1 file restored.\r\n" \
        .encode(), report
    assert victim.read_bytes() == b"an item of an earlier run\n"

    result = run(["-undo", "-w"])
    report += f"\nlast undo:\n{result.describe()}"
    if rest:
        assert lines(result.stdout)[:-1] == [f"Restored  {shown(path)}"
                                             for path in reversed(rest)], report
    else:
        assert result.stderr == "No run to undo.\r\n".encode("utf-16-le").join(
            [b"\xff\xfe", b""]), report
    final = tree_state(run_tool, tree, work_dir)
    assert final[0] == before[0], report
    assert without_write_times(final[1], touched) == without_write_times(before[1], touched), \
        report
    assert trash.is_empty(), report
    assert run(["-undo"]).stderr == b"No run to undo.\r\n"


def test_names_of_an_undo_choose_with_wildcards_and_s(run, trash, work_dir, tmp_path, records):
    made = make_files(work_dir, ["a.txt", "b.log", "c.txt"])
    made.update({f"sub/{name}": data for name, data in
                 make_files(work_dir / "sub", ["d.txt", "e.log"]).items()})
    assert run(["-s", "*"]).status == 0
    # One name that chooses nothing says so; the others choose their items.
    result = run(["-undo", "-e", "*.TXT", "nothing.*"], allowed=(0, 3))
    assert result.stdout == (f"Restored  c.txt\r\nRestored  a.txt\r\n"
                             f"nothing.* - No item of this run\r\n2 files restored.\r\n").encode()
    assert result.status == 3
    assert sorted(path.name for path in work_dir.iterdir()) == ["a.txt", "c.txt", "sub"]
    result = run(["-undo", "-s", "*.log"])
    assert result.stdout == b"Restored  sub\\e.log\r\nRestored  b.log\r\n2 files restored.\r\n"
    result = run(["-undo", "SUB\\d.txt"])
    assert result.stdout == b"Restored  sub\\d.txt\r\n1 file restored.\r\n"
    for relative, data in made.items():
        assert (work_dir / relative).read_bytes() == data
    assert trash.is_empty()
    assert run(["-undo"]).stderr == b"No run to undo.\r\n"


# ---------------------------------------------------------------------------
# What is not restored, and why


def make_files(folder: Path, names) -> dict:
    folder.mkdir(parents=True, exist_ok=True)
    made = {}
    for name in names:
        data = f"content of {name}\n".encode()
        (folder / name).write_bytes(data)
        made[name] = data
    return made


@pytest.mark.parametrize("exit_detail", [False, True], ids=["plain", "with-e"])
def test_a_taken_original_path_is_reported_and_left(exit_detail, run, trash, work_dir, records):
    make_files(work_dir, ["a.txt", "b.txt"])
    assert run(["a.txt", "b.txt"]).status == 0
    # A new a.txt takes the path: it stays, and the old one stays in the bin.
    (work_dir / "a.txt").write_bytes(b"the new a.txt\n")
    result = run(["-undo", *(["-e"] if exit_detail else [])], allowed=(0, 1, 2, 3))
    assert result.stdout == (f"Restored  b.txt\r\na.txt - {TAKEN}\r\n"
                             "1 file restored.\r\n").encode()
    assert result.status == (2 if exit_detail else 0)
    assert (work_dir / "a.txt").read_bytes() == b"the new a.txt\n"
    assert (work_dir / "b.txt").read_bytes() == b"content of b.txt\n"
    [entry] = trash.entries()
    assert (entry.original_path, entry.content) == (str(work_dir / "a.txt"),
                                                    b"content of a.txt\n")
    # The run stays recorded with the item that stayed: the next undo tries
    # it again, and once its path is free, puts it back and is done.
    again = run(["-undo", "-e"], allowed=(0, 1, 2, 3))
    assert (again.status, again.stdout) == (2, f"a.txt - {TAKEN}\r\n0 files restored.\r\n"
                                            .encode())
    (work_dir / "a.txt").rename(work_dir / "new.txt")
    assert run(["-undo"]).stdout == b"Restored  a.txt\r\n1 file restored.\r\n"
    assert (work_dir / "a.txt").read_bytes() == b"content of a.txt\n"
    last = run(["-undo", "-e"], allowed=(0, 1, 2, 3))
    assert (last.status, last.stderr) == (3, b"No run to undo.\r\n")
    assert trash.is_empty()


@pytest.mark.parametrize("how", ["emptied", "restored-by-hand"])
def test_an_item_gone_from_the_bin_is_reported(how, run, trash, work_dir, tmp_path, records):
    make_files(work_dir, ["a.txt", "b.txt", "c.txt"])
    assert run(["*.txt"]).status == 0
    files = trash.root / "files"
    info = trash.root / "info"
    if how == "emptied":
        (files / "b.txt").unlink()
        (info / "b.txt.trashinfo").unlink()
    else:
        (files / "b.txt").rename(work_dir / "b.txt")
        (info / "b.txt.trashinfo").unlink()
    result = run(["-undo", "-e"], allowed=(0, 1, 2, 3))
    assert result.stdout == (f"Restored  c.txt\r\nb.txt - {GONE}\r\nRestored  a.txt\r\n"
                             "2 files restored.\r\n").encode()
    # Nothing was refused, but an item was not found: with -e, 3.
    assert result.status == 3
    assert trash.is_empty()
    assert sorted(path.name for path in work_dir.iterdir()) == (
        ["a.txt", "b.txt", "c.txt"] if how != "emptied" else ["a.txt", "c.txt"])


def test_an_undo_of_a_run_with_u_says_the_items_are_gone_for_good(run, trash, work_dir,
                                                                  tmp_path, records):
    victim = run_earlier(run, tmp_path / "other")
    make_files(work_dir, ["a.txt", "b.txt"])
    assert run(["-u", "*.txt"]).status == 0
    result = run(["-undo", "-e"], allowed=(0, 1, 2, 3))
    assert result.stdout == (f"b.txt - {FOR_GOOD}\r\na.txt - {FOR_GOOD}\r\n"
                             "0 files restored.\r\n").encode()
    assert result.status == 2
    assert not (work_dir / "a.txt").exists() and not (work_dir / "b.txt").exists()
    # The earlier run's item stayed in the bin, and the next undo brings it.
    assert [entry.original_path for entry in trash.entries()] == [str(victim)]
    assert run(["-undo"]).stdout == f"Restored  {windows_path(victim)}\r\n1 file restored.\r\n" \
        .encode()
    assert trash.is_empty()


def test_two_runs_and_two_undos_go_back_one_run_at_a_time(run, run_tool, tree, trash, work_dir,
                                                          records):
    tree.make({"one/a.txt": "a", "one/b.log": "b", "two/c.txt": "c", "two/d/e.txt": "e",
               "keep.txt": "keep"})
    before = tree_state(run_tool, tree, work_dir)
    bin_before = bin_state(trash)
    assert run(["one\\*"]).status == 0
    after_first = tree_state(run_tool, tree, work_dir)
    bin_after_first = bin_state(trash)
    assert run(["-d", "two\\*"]).status == 0

    first = run(["-undo"])
    assert first.stdout == b"Restored  two\\d\r\nRestored  two\\c.txt\r\n2 files/folders restored.\r\n"
    state = tree_state(run_tool, tree, work_dir)
    assert state[0] == after_first[0]
    assert without_write_times(state[1], {"two"}) == without_write_times(after_first[1], {"two"})
    assert bin_state(trash) == bin_after_first

    second = run(["-undo"])
    assert second.stdout == b"Restored  one\\b.log\r\nRestored  one\\a.txt\r\n2 files restored.\r\n"
    state = tree_state(run_tool, tree, work_dir)
    assert state[0] == before[0]
    assert without_write_times(state[1], {"one", "two"}) == \
        without_write_times(before[1], {"one", "two"})
    assert bin_state(trash) == bin_before
    assert (work_dir / "keep.txt").read_bytes() == b"keep"

    third = run(["-undo", "-e"], allowed=(0, 1, 3))
    assert (third.status, third.stdout, third.stderr) == (3, b"", b"No run to undo.\r\n")
    assert [path.name for path in record_files(records, "undone")] and not record_files(records)


def test_an_item_that_went_before_its_folder_comes_back_into_it(run, run_tool, tree, trash,
                                                               work_dir, records):
    # box\in.txt goes first, then box with what is left in it: both are in
    # the bin, and the folder must be back before the file can be.
    tree.make({"box/in.txt": "in", "box/other.txt": "other", "keep.txt": "keep"})
    before = tree_state(run_tool, tree, work_dir)
    result = run(["box\\in.txt", "-d", "box"])
    assert result.stdout == b"Deleted   box\\in.txt\r\nDeleted   box\r\n2 files/folders deleted.\r\n"
    undo = run(["-undo"])
    assert undo.stdout == (b"Restored  box\r\nRestored  box\\in.txt\r\n"
                           b"2 files/folders restored.\r\n")
    state = tree_state(run_tool, tree, work_dir)
    assert state[0] == before[0]
    assert without_write_times(state[1], {"box"}) == without_write_times(before[1], {"box"})
    assert trash.is_empty()


def within_one_minute() -> None:
    # Wine's bin shows a deletion time to the minute only: the runs of these
    # tests fall into one minute.
    now = datetime.now()
    if now.second > 40:
        time.sleep(61 - now.second)


def test_items_of_one_path_deleted_seconds_apart_both_come_back_in_order(run, trash, work_dir,
                                                                         tmp_path, records):
    # Two runs take a.txt within one minute; the bin cannot tell their items
    # apart by the time it shows, but each run's record knows its own by its
    # size and last-write time. The newest run comes back first.
    within_one_minute()
    victim = run_earlier(run, tmp_path / "other")
    (work_dir / "a.txt").write_bytes(b"first a.txt\n")
    assert run(["a.txt"]).status == 0
    (work_dir / "a.txt").write_bytes(b"second a.txt\n")
    (work_dir / "b.txt").write_bytes(b"b.txt\n")
    assert run(["a.txt", "b.txt"]).status == 0
    assert len({entry.deletion_date[:16] for entry in trash.entries()
                if entry.original_path.endswith("/a.txt")}) == 1
    result = run(["-undo", "-e"])
    assert result.stdout == b"Restored  b.txt\r\nRestored  a.txt\r\n2 files restored.\r\n"
    assert (work_dir / "a.txt").read_bytes() == b"second a.txt\n"
    (work_dir / "a.txt").rename(work_dir / "second.txt")
    result = run(["-undo", "-e"])
    assert result.stdout == b"Restored  a.txt\r\n1 file restored.\r\n"
    assert (work_dir / "a.txt").read_bytes() == b"first a.txt\n"
    # The earlier run's item stays in the bin: the third run to undo.
    assert [entry.content for entry in trash.entries()] == [b"an item of an earlier run\n"]
    assert not victim.exists()


def test_a_true_tie_of_one_path_is_not_guessed(run, trash, work_dir, records):
    # The same size and last-write time, deleted within one minute: nothing
    # tells the two items apart, and neither comes back. The other item of
    # the run does.
    within_one_minute()
    for content in (b"first\n", b"other\n"):
        (work_dir / "a.txt").write_bytes(content)
        os.utime(work_dir / "a.txt", ns=(0, 1_600_000_000_000_000_000))
        (work_dir / "b.txt").write_bytes(b"b.txt\n")
        assert run(["a.txt", "b.txt"] if content == b"other\n" else ["a.txt"]).status == 0
    result = run(["-undo", "-e"], allowed=(0, 1, 2, 3))
    assert result.stdout == (f"Restored  b.txt\r\na.txt - {AMBIGUOUS}\r\n"
                             "1 file restored.\r\n").encode()
    assert result.status == 2
    assert sorted(entry.content for entry in trash.entries()) == [b"first\n", b"other\n"]
    assert not (work_dir / "a.txt").exists()


# ---------------------------------------------------------------------------
# Only its own items, only where they were


def put_into_trash(trash, original: Path, content: bytes) -> None:
    """What another program does to trash a file: the file under Trash/files
    and its .trashinfo with the original path and the time to the second."""
    (trash.root / "files").mkdir(parents=True, exist_ok=True)
    (trash.root / "info").mkdir(parents=True, exist_ok=True)
    (trash.root / "files" / original.name).write_bytes(content)
    stamp = datetime.now().strftime(UTC_TIME)
    (trash.root / "info" / f"{original.name}.trashinfo").write_text(
        f"[Trash Info]\nPath={original}\nDeletionDate={stamp}\n")


def test_another_programs_item_of_the_path_is_not_ours(run, trash, work_dir, records):
    # The run's a.txt is emptied from the bin, and in the same minute another
    # program trashes a new a.txt of the same size: the undo leaves it there.
    within_one_minute()
    (work_dir / "a.txt").write_bytes(b"ours: a.txt\n")
    os.utime(work_dir / "a.txt", ns=(0, 1_500_000_000_000_000_000))
    (work_dir / "b.txt").write_bytes(b"b.txt\n")
    assert run(["a.txt", "b.txt"]).status == 0
    (trash.root / "files" / "a.txt").unlink()
    (trash.root / "info" / "a.txt.trashinfo").unlink()
    put_into_trash(trash, work_dir / "a.txt", b"them: a.txt\n")
    for arguments, stdout in ((["-undo", "-l"], b"Selected  b.txt\r\na.txt - " + GONE.encode() +
                               b"\r\n1 file selected.\r\n"),
                              (["-undo", "-e"], b"Restored  b.txt\r\na.txt - " + GONE.encode() +
                               b"\r\n1 file restored.\r\n")):
        result = run(arguments, allowed=(0, 3))
        assert result.stdout == stdout
    assert result.status == 3
    assert not (work_dir / "a.txt").exists()
    assert (work_dir / "b.txt").read_bytes() == b"b.txt\n"
    [entry] = trash.entries()
    assert (entry.original_path, entry.content) == (str(work_dir / "a.txt"), b"them: a.txt\n")


def test_an_item_is_not_put_back_through_a_folder_that_became_a_link(run, trash, work_dir,
                                                                     tmp_path, records):
    victim_dir = tmp_path / "victimdir"
    victim_dir.mkdir()
    (victim_dir / "keep.txt").write_bytes(b"keep\n")
    (work_dir / "sub").mkdir()
    (work_dir / "sub" / "a.txt").write_bytes(b"sub a.txt\n")
    (work_dir / "b.txt").write_bytes(b"b.txt\n")
    assert run(["b.txt", "sub\\a.txt"]).status == 0
    (work_dir / "sub").rmdir()
    (work_dir / "sub").symlink_to(victim_dir)
    for arguments, word in ((["-undo", "-l"], "selected"), (["-undo", "-e"], "restored")):
        result = run(arguments, allowed=(0, 2))
        assert result.stdout == (f"sub\\a.txt - {WAY_CHANGED}\r\n"
                                 f"{'Selected' if word == 'selected' else 'Restored'}  b.txt\r\n"
                                 f"1 file {word}.\r\n").encode()
    assert result.status == 2
    assert sorted(victim_dir.iterdir()) == [victim_dir / "keep.txt"]
    assert (victim_dir / "keep.txt").read_bytes() == b"keep\n"
    assert (work_dir / "sub").is_symlink()
    [entry] = trash.entries()
    assert (entry.original_path, entry.content) == (str(work_dir / "sub" / "a.txt"),
                                                    b"sub a.txt\n")


@pytest.mark.parametrize("target", ["nowhere", "other.txt"])
def test_an_item_never_replaces_a_link_at_its_path(target, run, trash, work_dir, records):
    (work_dir / "a.txt").write_bytes(b"a.txt\n")
    (work_dir / "other.txt").write_bytes(b"the link's target\n")
    assert run(["a.txt"]).status == 0
    # A link that leads nowhere is missing to every Win32 call that reads
    # attributes.
    (work_dir / "a.txt").symlink_to(target)
    for arguments, word in ((["-undo", "-l"], "selected"), (["-undo", "-e"], "restored")):
        result = run(arguments, allowed=(0, 2))
        assert result.stdout == f"a.txt - {TAKEN}\r\n0 files {word}.\r\n".encode()
    assert result.status == 2
    plan = work_dir.parent / "plan.txt"
    assert run([f"-l:{windows_path(plan)}", "-undo"]).status == 0
    assert plan.read_bytes().endswith(
        b"stopped\tundo\nrefused\tpath-taken\t" + windows_path(work_dir / "a.txt").encode() +
        b"\t" + str(work_dir / "a.txt").encode() + b"\nend\t0\n")
    assert (work_dir / "a.txt").is_symlink() and os.readlink(work_dir / "a.txt") == target
    assert (work_dir / "other.txt").read_bytes() == b"the link's target\n"
    [entry] = trash.entries()
    assert (entry.original_path, entry.content) == (str(work_dir / "a.txt"), b"a.txt\n")


# ---------------------------------------------------------------------------
# The preview, the options and the exit statuses


def test_a_preview_of_an_undo_lists_and_changes_nothing(run, run_tool, tree, trash, work_dir,
                                                        records):
    tree.make({"a.txt": "a", "box/in.txt": "in", "c.txt": "c"})
    assert run(["-d", "a.txt", "box"]).status == 0
    (work_dir / "a.txt").write_bytes(b"a new a.txt")
    state = tree_state(run_tool, tree, work_dir)
    bin_now = bin_state(trash)
    names = [entry.name for entry in record_files(records)]
    for arguments in (["-undo", "-l"], ["-l", "/UNDO"]):
        result = run(arguments)
        assert result.stdout == (f"Selected  box\r\na.txt - {TAKEN}\r\n"
                                 "1 file/folder selected.\r\n").encode()
        assert result.status == 0
    assert tree_state(run_tool, tree, work_dir) == state
    assert bin_state(trash) == bin_now
    assert [entry.name for entry in record_files(records)] == names
    # The real undo still has the run to undo.
    assert run(["-undo"]).stdout == (f"Restored  box\r\na.txt - {TAKEN}\r\n"
                                     "1 file/folder restored.\r\n").encode()


def test_the_plan_of_an_undo_says_so(run, tmp_path, work_dir, records):
    make_files(work_dir, ["a.txt"])
    assert run(["a.txt"]).status == 0
    plan = tmp_path / "plan.txt"
    result = run([f"-l:{windows_path(plan)}", "-undo"])
    assert result.stdout == b"Selected  a.txt\r\n1 file selected.\r\n"
    windows = windows_path(work_dir / "a.txt").encode()
    unix = str(work_dir / "a.txt").encode()
    assert plan.read_bytes() == (b"varnek-plan\t1\npreview\tno\naction\ttrash\ntake\tfiles\n"
                                 b"stopped\tundo\nitem\tfile\t" + windows + b"\t" + unix +
                                 b"\nend\t1\n")
    assert not (work_dir / "a.txt").exists()
    # Nothing left to undo: the plan says so.
    assert run(["-undo"]).status == 0
    result = run([f"-l:{windows_path(plan)}", "-undo"])
    assert result.stderr == b"No run to undo.\r\n"
    assert plan.read_bytes() == (b"varnek-plan\t1\npreview\tno\naction\ttrash\ntake\tfiles\n"
                                 b"stopped\tundo\nend\t0\n")


@pytest.mark.parametrize("arguments", [
    ["-undo", "@list.txt"], ["-undo", "a.txt", "@list.txt"], ["-undo", "-d"], ["-undo", "-h"],
    ["-undo", "-r"], ["-s:2", "-undo"], ["-undo", "-u"], ["-u", "/undo"],
    ["-undo", "-max:10"], ["-undo", "-after:2000-01-01"],
])
def test_undo_with_what_only_a_deletion_takes_is_refused(arguments, run, trash, work_dir,
                                                         records):
    make_files(work_dir, ["a.txt", "b.txt"])
    assert run(["b.txt"]).status == 0
    (work_dir / "list.txt").write_text("a.txt\r\n")
    result = run(arguments)
    assert (result.status, result.stdout, result.stderr) == (
        1, b"", b"Conflicting Parameters.: -undo\r\n")
    assert (work_dir / "a.txt").exists() and not (work_dir / "b.txt").exists()
    assert len(trash.entries()) == 1 and len(record_files(records)) == 1


@pytest.mark.parametrize("word, verdict", [
    ("-undo", "undo"), ("/undo", "undo"), ("-UNDO", "undo"), ("/Undo", "undo"),
    ("-undo:1", "undo"), ("/UNDO:01", "undo"), ("-undox", "invalid"), ("-und", "invalid"),
    ("-undo:0", "invalid"), ("-undo:", "invalid"), ("-undo:1x", "invalid"), ("-ux", "invalid"),
    ("-u", "conflict-free -u"),
])
def test_the_word_undo_is_told_from_u(word, verdict, run, trash, work_dir, records):
    make_files(work_dir, ["a.txt"])
    assert run(["a.txt"]).status == 0
    (work_dir / "b.txt").write_bytes(b"b")
    if verdict == "conflict-free -u":
        # -u is still -u: it removes b.txt for good.
        result = run([word, "b.txt"])
        assert result.stdout == b"Deleted   b.txt\r\n1 file deleted.\r\n"
        assert len(trash.entries()) == 1
        return
    result = run([word])
    if verdict == "undo":
        assert (result.status, result.stdout) == (0, b"Restored  a.txt\r\n1 file restored.\r\n")
        assert trash.is_empty()
    else:
        assert (result.status, result.stderr) == (1, f"Invalid parameter.: {word}\r\n".encode())
        assert len(trash.entries()) == 1 and not (work_dir / "a.txt").exists()
    assert (work_dir / "b.txt").read_bytes() == b"b"


def test_quiet_and_no_summary_work_with_undo(run, trash, work_dir, records):
    make_files(work_dir, ["a.txt", "b.txt"])
    assert run(["a.txt"]).status == 0
    assert run(["b.txt"]).status == 0
    quiet = run(["-undo", "-n"])
    assert (quiet.status, quiet.stdout, quiet.stderr) == (0, b"", b"")
    assert (work_dir / "b.txt").exists() and not (work_dir / "a.txt").exists()
    plain = run(["-z", "-undo"])
    assert (plain.status, plain.stdout) == (0, b"Restored  a.txt\r\n")
    assert trash.is_empty()


def test_a_record_that_cannot_be_read_stops_the_undo(run, trash, work_dir, records):
    make_files(work_dir, ["a.txt"])
    assert run(["a.txt"]).status == 0
    [path] = record_files(records)
    # The record cut short: its end is missing, so it is not whole.
    text = path.read_bytes()
    path.write_bytes(text[:text.rindex(b"end\t")])
    result = run(["-undo", "-e"], allowed=(0, 1, 2, 3))
    assert (result.status, result.stdout) == (1, b"")
    assert result.stderr == f'Run Record error. - "{windows_record(path)}"\r\n'.encode()
    assert not (work_dir / "a.txt").exists() and len(trash.entries()) == 1
    assert record_files(records) == [path]


def test_a_recycle_bin_that_cannot_be_read_stops_the_undo(run, trash, work_dir, tmp_path,
                                                          records):
    make_files(work_dir, ["a.txt"])
    assert run(["a.txt"]).status == 0
    # Wine's bin is the trash of XDG_DATA_HOME; below a file it cannot be.
    (tmp_path / "plain").write_bytes(b"a file")
    result = run(["-undo"], env={"XDG_DATA_HOME": str(tmp_path / "plain" / "data")})
    assert (result.status, result.stdout, result.stderr) == (1, b"", b"Recycle Bin error.\r\n")
    # Nothing changed, and the run is still there to undo.
    assert not (work_dir / "a.txt").exists()
    assert run(["-undo"]).stdout == b"Restored  a.txt\r\n1 file restored.\r\n"


def test_no_record_means_no_run_to_undo(run, work_dir, records):
    (work_dir / "a.txt").write_bytes(b"a")
    # A preview and a run that takes nothing keep no record.
    assert run(["-l", "a.txt"]).status == 0
    assert run(["*.none"]).status == 0
    assert record_files(records) == []
    for arguments, status in ((["-undo"], 0), (["-undo", "-e"], 3)):
        result = run(arguments, allowed=(0, 1, 3))
        assert (result.status, result.stdout, result.stderr) == (
            status, b"", b"No run to undo.\r\n")
    assert (work_dir / "a.txt").read_bytes() == b"a"


# ---------------------------------------------------------------------------
# The record itself


def parse_record(path: Path, tables) -> dict:
    """The fields of a run record, each record's name and word checked
    against the program's word tables."""
    text = path.read_text(encoding="utf-8")
    assert text.endswith("\n")
    fields = [line.split("\t") for line in text[:-1].split("\n")]
    assert fields[0] == ["varnek-run", "2"]
    record = {"items": [], "facts": []}
    kinds = {"action": "action", "take": "take", "stopped": "stop"}
    for line in fields[1:]:
        assert line[0] in tables.word_list("line"), line
        if line[0] in kinds:
            assert line[1] in tables.word_list(kinds[line[0]]), line
        if line[0] == "item":
            # item KIND TIME SIZE WRITTEN PATH
            assert len(line) == 6 and line[1] in tables.word_list("item")
            record["items"].append((line[1], line[5], line[2]))
            record["facts"].append((line[3], line[4]))
        else:
            assert len(line) == 2 and line[0] not in record, line
            record[line[0]] = line[1]
    assert record["end"] == str(len(record["items"]))
    return record


def record_time(text: str) -> datetime:
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z", text), text
    return datetime.strptime(text[:19], UTC_TIME).replace(tzinfo=timezone.utc) + \
        timedelta(microseconds=int(text[20:27]) // 10)


def test_a_run_writes_one_record_of_what_went(run, tree, work_dir, records, program_tables):
    tree.make({"a.txt": "a", "b 100%.txt": "b" * 5000, "box/in.txt": "in",
               "ro.txt": File(content=b"ro", readonly=True)})
    os.utime(work_dir / "a.txt", ns=(0, 1_234_567_891_234_567_800))
    written = {name: os.stat(work_dir / name).st_mtime_ns for name in ("a.txt", "b 100%.txt")}
    start = datetime.now(timezone.utc) - timedelta(seconds=1)
    result = run(["-d", "*"])
    end = datetime.now(timezone.utc) + timedelta(seconds=1)
    assert b"ro.txt - Access denied" in result.stdout
    [path] = record_files(records)
    record = parse_record(path, program_tables)
    folder = windows_path(work_dir)
    assert record["action"] == "trash" and record["take"] == "files-and-folders"
    assert [(kind, name) for kind, name, _ in record["items"]] == [
        ("file", f"{folder}\\a.txt"), ("file", f"{folder}\\b 100%25.txt"),
        ("folder", f"{folder}\\box")]
    times = [record_time(record["started"])] + [record_time(when)
                                                 for _, _, when in record["items"]]
    times.append(record_time(record["ended"]))
    assert times == sorted(times) and start <= times[0] and times[-1] <= end
    assert "stopped" not in record and "unrecorded" not in record
    assert path.name.endswith(".run")
    # Each item's size and last-write time as they were before it went.
    assert [size for size, _ in record["facts"][:2]] == ["1", "5000"]
    assert record["facts"][0][1] == "2009-02-13T23:31:31.2345678Z"
    b_written = record_time(record["facts"][1][1])
    assert int(b_written.timestamp()) * 10**9 + b_written.microsecond * 1000 == \
        written["b 100%.txt"] // 1000 * 1000


def test_a_run_with_u_records_its_items_as_removed(run, work_dir, records, program_tables):
    make_files(work_dir, ["a.txt"])
    assert run(["-u", "a.txt"]).status == 0
    [path] = record_files(records)
    record = parse_record(path, program_tables)
    assert record["action"] == "remove" and len(record["items"]) == 1


def test_the_newest_ten_records_are_kept(run, work_dir, records, program_tables):
    for index in range(12):
        (work_dir / f"f{index}.txt").write_bytes(b"x")
        assert run([f"f{index}.txt"]).status == 0
    kept = record_files(records)
    assert len(kept) == 10
    items = [parse_record(path, program_tables)["items"][0][1].rpartition("\\")[2] for path in kept]
    assert items == [f"f{index}.txt" for index in range(2, 12)]


def test_a_record_that_cannot_be_written_never_fails_the_run(run, trash, work_dir, records):
    # The record's folder cannot be made: a file stands in its place.
    records.parent.parent.mkdir(parents=True, exist_ok=True)
    if records.parent.is_dir():
        for entry in records.parent.iterdir():
            if entry.is_dir():
                for inner in entry.iterdir():
                    inner.unlink()
                entry.rmdir()
        records.parent.rmdir()
    records.parent.write_bytes(b"not a folder")
    make_files(work_dir, ["a.txt", "b.txt"])
    result = run(["*.txt"])
    assert result.status == 0
    assert result.stdout == b"Deleted   a.txt\r\nDeleted   b.txt\r\n2 files deleted.\r\n"
    assert result.stderr == \
        b"The record of this run could not be written; it cannot be undone.\r\n"
    assert len(trash.entries()) == 2
    undo = run(["-undo"])
    assert (undo.status, undo.stderr) == (0, b"No run to undo.\r\n")
    assert len(trash.entries()) == 2


# ---------------------------------------------------------------------------
# Ctrl+C


def test_a_run_stopped_by_ctrl_c_is_undone_as_far_as_it_went(console, run, trash, work_dir,
                                                            tmp_path, varnek_exe, records,
                                                            program_tables):
    victim = run_earlier(run, tmp_path / "other")
    count = 2000
    made = make_files(work_dir, [f"f{index:04d}.dat" for index in range(count)])
    stderr_path = tmp_path / "stderr.txt"
    pane = console(width=100, height=30)
    pane.start(foreground_command(varnek_exe, ["*.dat"]),
               cwd=work_dir, stderr_path=stderr_path)
    console_wait_text(pane, "Deleted   ", timeout=60)
    pane.send_keys("C-c")
    assert console_status(pane, timeout=120) == 1
    assert stderr_path.read_bytes() == b"- Aborted.\r\n"
    went = sorted(name for name in made if not (work_dir / name).exists())
    assert 0 < len(went) < count
    # The earlier run's record, and this one's, the newest.
    earlier, path = record_files(records)
    assert parse_record(earlier, program_tables)["items"][0][1] == windows_path(victim)
    record = parse_record(path, program_tables)
    assert record["stopped"] == "aborted"
    assert [name.rpartition("\\")[2] for _, name, _ in record["items"]] == went

    result = run(["-undo"], timeout=300)
    assert result.status == 0, result.describe()
    out = lines(result.stdout)
    assert out[:-1] == [f"Restored  {name}" for name in reversed(went)]
    assert out[-1] == f"{len(went)} file{'s' if len(went) != 1 else ''} restored."
    assert {name: (work_dir / name).read_bytes() for name in made} == made
    assert [entry.original_path for entry in trash.entries()] == [str(victim)]


def test_an_undo_stopped_by_ctrl_c_leaves_the_run_to_the_next(console, run, trash, work_dir,
                                                              tmp_path, varnek_exe, records):
    count = 1000
    made = make_files(work_dir, [f"f{index:04d}.dat" for index in range(count)])
    assert run(["-n", "*.dat"]).status == 0
    stderr_path = tmp_path / "stderr.txt"
    pane = console(width=100, height=30)
    pane.start(foreground_command(varnek_exe, ["-undo"]),
               cwd=work_dir, stderr_path=stderr_path)
    console_wait_text(pane, "Restored  ", timeout=60)
    pane.send_keys("C-c")
    assert console_status(pane, timeout=120) == 1
    assert stderr_path.read_bytes() == b"- Aborted.\r\n"
    back = sorted(name for name in made if (work_dir / name).exists())
    assert 0 < len(back) < count
    # The last items first: what came back is the end of the run.
    assert back == sorted(made)[count - len(back):]
    assert len(record_files(records)) == 1 and not record_files(records, "undone")

    result = run(["-undo"], timeout=300)
    out = lines(result.stdout)
    assert out[:len(back)] == [f"{name} - {GONE}" for name in reversed(back)]
    left = sorted(made)[:count - len(back)]
    assert out[len(back):-1] == [f"Restored  {name}" for name in reversed(left)]
    assert out[-1] == f"{count - len(back)} files restored."
    assert {name: (work_dir / name).read_bytes() for name in made} == made
    assert trash.is_empty() and record_files(records, "undone")


def test_japanese_lines_of_an_undo(console, run, work_dir, varnek_exe, records):
    # Japanese messages need a console that keeps the OEM code page.
    make_files(work_dir, ["a.txt", "b.txt"])
    assert run(["*.txt"]).status == 0
    (work_dir / "a.txt").write_bytes(b"new")
    pane = console(width=80, env={"LC_ALL": "ja_JP.UTF-8"})
    pane.start(console_command(varnek_exe, ["-undo"]), cwd=work_dir)
    assert console_status(pane) == 0
    screen = [line.rstrip() for line in pane.screen_lines() if line.strip()]
    assert screen == [f"{CATALOGUE[2044][1]}  b.txt", f"a.txt - {CATALOGUE[2050][1]}",
                      CATALOGUE[2045][1].replace("%d", "1")], screen
    assert (work_dir / "a.txt").read_bytes() == b"new"
