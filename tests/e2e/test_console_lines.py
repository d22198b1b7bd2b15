"""The item lines on a real console: the program writes the lines of items
that go quickly together and shows the progress text only for an item that
takes long, but the screen at the end (scroll-back included) must hold the
very lines, in the very order, that the same run writes to a file, and no
progress text. A file outside what was named stays, whole and out of the
trash."""

from __future__ import annotations

import pytest

from helpers import Dir, File, console_command, console_status, lines_of

COUNT = 300


def files_tree() -> dict:
    tree = {f"f{index:03d}.txt": f"item {index}\n".encode() for index in range(1, COUNT + 1)}
    # Refusals among them: their lines come between the others.
    for index in (1, 150, 299):
        tree[f"f{index:03d}.txt"] = File(content=b"read only\n", readonly=True)
    return tree


def slow_tree() -> dict:
    tree = files_tree()
    # Removing a folder of a few thousand files takes the shell far longer
    # than the progress text waits, so that item shows it and overwrites it.
    tree["f100.d"] = Dir(children={f"in{index:04d}.dat": b"x" for index in range(3000)})
    return tree


# (name, tree, arguments)
CASES = [
    ("to-the-trash", files_tree, ["*.txt"]),
    ("for-good-with-a-slow-folder", slow_tree, ["-u", "-d", "f*"]),
]


@pytest.mark.parametrize("name, make, args", CASES, ids=[case[0] for case in CASES])
def test_console_screen_holds_the_lines_a_file_gets(name, make, args, console, tree, trash,
                                                    work_dir, tmp_path, run, varnek_exe):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "f001.txt").write_bytes(b"victim\n")

    # The same run with its output in a file gives the lines in their order.
    tree.make(make())
    redirected = run(args)
    assert redirected.status == 0
    expected = lines_of(redirected.stdout)
    refused = [f"f{index:03d}.txt - Access denied" for index in (1, 150, 299)]
    deleted = [line for line in expected if line.startswith("Deleted   ")]
    assert [line for line in expected if line.endswith("- Access denied")] == refused
    assert len(deleted) == COUNT - 3 + (1 if "-d" in args else 0)
    noun = "files/folders" if "-d" in args else "files"
    assert expected[-1] == f"{len(deleted)} {noun} deleted."
    left = tree.snapshot()
    assert sorted(left) == [f"f{index:03d}.txt" for index in (1, 150, 299)]

    # Again, on a console whose screen is far shorter than the lines.
    for entry in list(left):
        (work_dir / entry).chmod(0o644)
        (work_dir / entry).unlink()
    tree.make(make())
    pane = console(width=100, height=20)
    pane.start(console_command(varnek_exe, args), cwd=work_dir)
    assert console_status(pane, timeout=120) == 0
    screen = pane.screen_lines()
    assert not any("Deleting" in line for line in screen)
    assert screen == expected
    assert sorted(tree.snapshot()) == sorted(left)
    assert (outside / "f001.txt").read_bytes() == b"victim\n"
    assert all(not path.endswith("outside/f001.txt") for path in trash.original_paths())
