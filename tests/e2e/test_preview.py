"""-l: the same run as without it, with the shell call left out. Nothing is
deleted, nothing reaches the trash, no attribute changes; every item that a
real run would hand to the shell is listed as "Selected  NAME", and what the
program itself refuses gets the same line as in a real run."""

import os
import random

import pytest

import test_model as model
from catalogue import CATALOGUE
from helpers import console_command, console_status, console_wait_text


def out(*lines: str) -> bytes:
    return "".join(line + "\r\n" for line in lines).encode("cp1252")


def full_state(root) -> dict:
    """Every entry below root with its content and mode, links not followed."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            data = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as handle:
                    data = handle.read()
            state[os.path.relpath(path, root)] = (info.st_mode, info.st_mtime_ns, data)
    return state


@pytest.mark.parametrize("args, lines", [
    (["-l", "*.txt"], ["Selected  a.txt", "Selected  b.txt", "2 files selected."]),
    (["/L", "a.txt"], ["Selected  a.txt", "1 file selected."]),
    (["-l", "*.none"], ["0 files selected."]),
    (["-l", "-d", "box"], ["Selected  box", "1 file/folder selected."]),
    # A folder taken whole is listed once and its contents are not; an item
    # named twice is listed once, as a real run deletes it once.
    (["-l", "-d", "-s", "*"], ["Selected  a.txt", "Selected  b.txt", "Selected  box",
                               "ro.dat - Access denied", "Selected  top",
                               "4 files/folders selected."]),
    (["-l", "-d", "*", "box", "box\\c.txt"], ["Selected  a.txt", "Selected  b.txt",
                                              "Selected  box", "ro.dat - Access denied",
                                              "Selected  top", "4 files/folders selected."]),
    (["-l", "*.dat"], ["ro.dat - Access denied", "0 files selected."]),
    (["-l", "-r", "-u", "*.dat"], ["Selected  ro.dat", "1 file selected."]),
    (["-l", "-s", "-z", "*.txt"], ["Selected  a.txt", "Selected  b.txt",
                                   "Selected  box\\c.txt", "Selected  top\\in\\d.txt"]),
    (["-l", "-n", "-s", "*.txt"], []),
    (["-l", "NUL"], ["0 files selected."]),
])
def test_preview_lists_and_changes_nothing(args, lines, run, trash, work_dir):
    for name, data in {"a.txt": b"a", "b.txt": b"b", "box/c.txt": b"c",
                       "top/in/d.txt": b"d", "ro.dat": b"r"}.items():
        (work_dir / name).parent.mkdir(parents=True, exist_ok=True)
        (work_dir / name).write_bytes(data)
    (work_dir / "ro.dat").chmod(0o444)
    before = full_state(work_dir)
    result = run(args)
    assert (result.status, result.stdout, result.stderr) == (0, out(*lines), b""), \
        result.describe()
    assert full_state(work_dir) == before
    assert trash.is_empty()


def test_preview_options_are_checked_like_the_others(run, work_dir):
    for word in ("-lx", "-l:1"):
        result = run([word, "a.txt"])
        assert (result.status, result.stderr) == (1, f"Invalid parameter.: {word}\r\n".encode())


@pytest.mark.parametrize("case", range(24))
def test_preview_names_exactly_what_the_run_then_deletes(case, run, tree, trash, work_dir):
    rng = random.Random(f"{model.SEED}:preview:{case}")
    root = model.random_tree(rng)
    tree.make(model.tree_description(root))
    now = model.datetime.now(model.timezone.utc)
    arguments, options, _ = model.random_command_line(rng, root, work_dir, now)
    arguments = [word for word in arguments if word.lower() not in ("-n", "/n", "-z", "/z")]
    context = f"seed {model.SEED}, case {case}: {arguments}"
    before = full_state(work_dir)
    preview = run(arguments + ["-l"], timeout=60)
    assert full_state(work_dir) == before, context
    assert trash.is_empty(), context
    real = run(arguments, timeout=60)
    assert preview.status == real.status, f"{context}\n{preview.describe()}\n{real.describe()}"
    if real.status != 0:
        assert preview.stderr == real.stderr, context
        return
    listed, _ = model.decode_output(preview.stdout)
    done, _ = model.decode_output(real.stdout)
    # Item for item: "Selected  X" where the run says "Deleted   X", and the
    # same refusals in the same places; the counts agree.
    expected = [line.replace("Deleted   ", "Selected  ", 1) for line in done[:-1]]
    assert listed[:-1] == expected, f"{context}\npreview {listed}\nrun {done}"
    assert listed[-1].split()[0] == done[-1].split()[0], context
    assert listed[-1].endswith(" selected.") and done[-1].endswith(" deleted."), context


@pytest.mark.parametrize("args, id_for_total, count", [
    (["-l", "a.txt"], 2039, 1), (["-l", "*.none"], 2040, 0),
    (["-l", "-d", "box"], 2041, 1), (["-l", "-d", "*"], 2042, 2)])
def test_japanese_forms_of_the_preview(args, id_for_total, count, console, work_dir,
                                       varnek_exe):
    # Japanese messages need a console that keeps the OEM code page.
    (work_dir / "a.txt").write_bytes(b"a")
    (work_dir / "box").mkdir()
    pane = console(width=80, env={"LC_ALL": "ja_JP.UTF-8"})
    pane.start(console_command(varnek_exe, args), cwd=work_dir)
    console_status(pane)
    lines = [line.rstrip() for line in pane.screen_lines() if line.strip()]
    word = CATALOGUE[2038][1]
    assert lines[-1] == CATALOGUE[id_for_total][1].replace("%d", str(count)), lines
    assert len(lines) == count + 1, lines
    assert all(line.startswith(word + "  ") for line in lines[:-1]), lines
    assert (work_dir / "a.txt").exists() and (work_dir / "box").exists()


def test_preview_on_a_console_shows_no_progress_line(console, tool, work_dir, varnek_exe):
    (work_dir / "a.txt").write_bytes(b"a")
    pane = console(width=60)
    pane.start(console_command(varnek_exe, ["-l", "a.txt"]), cwd=work_dir)
    console_status(pane)
    screen = pane.screen()
    assert "Selected  a.txt" in screen and "1 file selected." in screen, screen
    assert "Deleting" not in screen
    assert (work_dir / "a.txt").exists()
