"""Ctrl+C during a long run: the program is started in a tmux pane (a real
console) over a few thousand items, and Ctrl+C is typed once the first
"Deleted" line is on the screen. The run must end with "- Aborted." on
standard error, exit status 1 and no summary, and every item must be either
wholly in the trash (or, with -u, wholly gone) or untouched; the items the
screen reports deleted are exactly the ones that went."""

from __future__ import annotations

import re
from pathlib import Path

import pytest

from helpers import console_status, console_wait_text, foreground_command

COUNT = 3000
ITEM = re.compile(r"Deleted   ((?:f|d)\d{4}(?:\.dat)?)")


def content_of(index: int, part: str = "") -> bytes:
    return f"item {index:04d}{part}\n".encode() * (1 + index % 3)


def make_files(folder: Path) -> dict:
    expected = {}
    for index in range(COUNT):
        name = f"f{index:04d}.dat"
        (folder / name).write_bytes(content_of(index))
        expected[name] = content_of(index)
    return expected


def make_folders(folder: Path) -> dict:
    expected = {}
    for index in range(COUNT // 2):
        name = f"d{index:04d}"
        (folder / name).mkdir()
        inner = {"a.dat": content_of(index, "a"), "b.dat": content_of(index, "b")}
        for file_name, data in inner.items():
            (folder / name / file_name).write_bytes(data)
        expected[name] = inner
    return expected


def current_state(folder: Path, name: str):
    path = folder / name
    if path.is_dir():
        return {child.name: child.read_bytes() for child in path.iterdir()}
    if path.is_file():
        return path.read_bytes()
    return None


# (arguments, items are folders, removal for good, names come from a list file)
RUNS = {
    "files-to-the-trash": (["*.dat"], False, False, False),
    "folders-to-the-trash": (["-d", "d*"], True, False, False),
    "folders-for-good": (["-d", "-u", "d*"], True, True, False),
    "list-file": (["@names.txt"], False, False, True),
}


@pytest.mark.parametrize("name", RUNS)
def test_ctrl_c_stops_the_run_between_items(name, console, trash, work_dir, tmp_path,
                                            varnek_exe):
    arguments, folders, permanent, listed = RUNS[name]
    expected = make_folders(work_dir) if folders else make_files(work_dir)
    if listed:
        list_file = tmp_path / "names.txt"
        list_file.write_text("".join(f"{item}\r\n" for item in sorted(expected)))
        arguments = ["@" + str(list_file)]
    stderr_path = tmp_path / "stderr.txt"
    pane = console(width=100, height=30)
    pane.start(foreground_command(varnek_exe, arguments),
               cwd=work_dir, stderr_path=stderr_path)
    console_wait_text(pane, "Deleted   ", timeout=60)
    pane.send_keys("C-c")
    status = console_status(pane, timeout=120)
    screen = pane.screen()

    assert status == 1, screen[-500:]
    assert stderr_path.read_bytes() == b"- Aborted.\r\n"
    assert "deleted." not in screen, "a summary after the interrupt"
    reported = set(ITEM.findall(screen))

    trashed = {entry.original_path: entry for entry in trash.entries()}
    gone = set()
    for item, original in expected.items():
        state = current_state(work_dir, item)
        if state is None:
            gone.add(item)
            if permanent:
                assert str(work_dir / item) not in trashed
            else:
                entry = trashed.get(str(work_dir / item))
                assert entry is not None, f"{item} is neither in place nor in the trash"
                assert entry.content == original, f"{item} reached the trash incomplete"
        else:
            assert state == original, f"{item} was changed but not deleted"
    if permanent:
        assert trash.is_empty()
    else:
        assert len(trashed) == len(gone)
    assert gone == reported, (
        f"deleted but not reported: {sorted(gone - reported)[:5]}, "
        f"reported but not deleted: {sorted(reported - gone)[:5]}")
    # The interrupt came during the run: some items went, others stayed.
    assert 0 < len(gone) < len(expected), f"{len(gone)} of {len(expected)} deleted"
