"""Symbolic links met by the program itself, run directly under Wine.

Wine follows a link below the Win32 interface: its shell trashes or removes
what a link points to, and inside a folder that it deletes whole it follows
every link it meets. So under Wine the program refuses a linked folder and a
folder that holds one at any depth. A link to a file lists as the file it
points to, with its attributes; the program tells it by the file that its
handle reaches, and refuses it. Every case has a victim behind a link and
checks that it is still there, whole, and not in the trash."""

import os
from pathlib import Path

import pytest

from helpers import DIR


def out(*lines: str) -> bytes:
    return "".join(line + "\r\n" for line in lines).encode("cp1252")


def write(path: Path, data: bytes) -> Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return path


def snapshot(root: Path) -> dict:
    """Every file below root (links not followed) with its content."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in files:
            path = Path(folder) / name
            if not path.is_symlink():
                found[str(path.relative_to(root))] = path.read_bytes()
    return found


@pytest.fixture
def place(tmp_path):
    """The run folder, and beside it a folder "outside" with the victims."""
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    write(tmp_path / "outside" / "victim.txt", b"victim")
    write(tmp_path / "outside" / "sub" / "deep.txt", b"deep victim")
    write(run_dir / "sibling" / "kept.txt", b"sibling victim")
    return run_dir


# (links to make: path in the run folder -> target, arguments, output lines)
CASES = {
    "linked-folder-named-with-d": (
        {"top/link": "../../outside"}, ["-d", "-u", "top\\link"],
        ["top\\link - Access denied", "0 files/folders deleted."]),
    "linked-folder-found-by-d-s": (
        {"top/link": "../../outside"}, ["-d", "-s", "top\\*"],
        ["top\\link - Access denied", "0 files/folders deleted."]),
    "link-to-its-own-folder": (
        {"top/self": "."}, ["-d", "top\\*"],
        ["top\\self - Access denied", "0 files/folders deleted."]),
    "link-to-the-parent": (
        {"top/up": ".."}, ["-d", "-u", "top\\up"],
        ["top\\up - Access denied", "0 files/folders deleted."]),
    "folder-holding-a-link-taken-whole": (
        {"build/deep/er/lnk": "../../../../outside"}, ["-d", "-u", "build"],
        ["build - Access denied", "0 files/folders deleted."]),
    "folder-holding-a-link-to-a-sibling": (
        {"build/lnk": "../sibling"}, ["-d", "build"],
        ["build - Access denied", "0 files/folders deleted."]),
    "folder-holding-a-file-link-taken-whole": (
        {"build/deep/lf.txt": "../../../outside/victim.txt"}, ["-d", "-u", "build"],
        ["build - Access denied", "0 files/folders deleted."]),
    "folder-holding-a-file-link-to-the-trash": (
        {"build/lf.txt": "../../outside/victim.txt"}, ["-d", "build"],
        ["build - Access denied", "0 files/folders deleted."]),
    "folder-holding-a-file-link-found-by-s": (
        {"top/build/lf.txt": "../../../outside/sub/deep.txt"}, ["-d", "-s", "-u", "build"],
        ["top\\build - Access denied", "0 files/folders deleted."]),
    "file-link-named": (
        {"v.txt": "../outside/victim.txt"}, ["v.txt"],
        ["v.txt - Access denied", "0 files deleted."]),
    "file-link-named-for-good": (
        {"v.txt": "../outside/victim.txt"}, ["-u", "v.txt"],
        ["v.txt - Access denied", "0 files deleted."]),
    "file-link-by-wildcard": (
        {"v.txt": "../outside/victim.txt"}, ["*.txt"],
        ["v.txt - Access denied", "0 files deleted."]),
    "file-link-deep-below-s": (
        {"a/b/deep.txt": "../../../outside/sub/deep.txt"}, ["-s", "-u", "deep.txt"],
        ["a\\b\\deep.txt - Access denied", "0 files deleted."]),
    "file-link-in-another-case": (
        {"V.TXT": "../outside/victim.txt"}, ["v.txt"],
        ["V.TXT - Access denied", "0 files deleted."]),
    "file-link-to-a-file-beside-it": (
        {"sibling/other.txt": "kept.txt"}, ["sibling\\other.txt"],
        ["sibling\\other.txt - Access denied", "0 files deleted."]),
    "file-link-to-a-same-named-file-elsewhere": (
        {"victim.txt": "../outside/victim.txt"}, ["-u", "victim.txt"],
        ["victim.txt - Access denied", "0 files deleted."]),
    "file-link-with-h-and-r": (
        {"v.txt": "../outside/victim.txt"}, ["-h", "-r", "v.txt"],
        ["v.txt - Access denied", "0 files deleted."]),
}


@pytest.mark.parametrize("name", CASES)
def test_nothing_behind_a_linked_folder_is_touched(name, run, trash, place):
    links, args, lines = CASES[name]
    for link, target in links.items():
        (place / link).parent.mkdir(parents=True, exist_ok=True)
        os.symlink(target, place / link)
    before = snapshot(place.parent)
    result = run(args, cwd=place)
    assert (result.status, result.stdout, result.stderr) == (0, out(*lines), b""), \
        result.describe()
    assert snapshot(place.parent) == before
    assert trash.is_empty()
    for link in links:
        assert (place / link).is_symlink()


def test_a_folder_without_links_still_goes_whole(run, trash, place):
    write(place / "build" / "deep" / "a.o", b"object")
    os.symlink("../../outside", place / "elsewhere")
    result = run(["-d", "build"], cwd=place)
    assert result.stdout == out("Deleted   build", "1 file/folder deleted."), result.describe()
    assert [entry.content for entry in trash.entries()] == [{"deep": DIR, "deep/a.o": b"object"}]
    assert snapshot(place.parent / "outside") == {"victim.txt": b"victim",
                                                  "sub/deep.txt": b"deep victim"}


def test_a_path_through_a_link_names_what_lies_behind_it(run, trash, place):
    # The user named the link in the path: the files there are what they named.
    os.symlink("../outside", place / "through")
    result = run(["-u", "through\\victim.txt"], cwd=place)
    assert result.stdout == out("Deleted   through\\victim.txt", "1 file deleted."), \
        result.describe()
    assert not (place.parent / "outside" / "victim.txt").exists()
    assert (place / "through").is_symlink()


@pytest.mark.parametrize("name", ["..\\sibling\\kept.txt", "..\\..\\outside\\victim.txt",
                                  "deep\\..\\..\\sibling\\kept.txt"])
def test_a_folder_holding_a_name_that_spells_another_path_is_refused(name, run, trash, place):
    # A Linux file name with backslashes: deleting the folder entry by entry,
    # Wine's shell would put the name behind the folder's path and reach the
    # victim that the name spells.
    write(place / "build" / "a.o", b"object")
    write(place / "build" / name, b"decoy")
    before = snapshot(place.parent)
    result = run(["-d", "-u", "build"], cwd=place)
    assert (result.status, result.stdout, result.stderr) == (
        0, out("build - Access denied", "0 files/folders deleted."), b""), result.describe()
    assert snapshot(place.parent) == before
    assert trash.is_empty()
