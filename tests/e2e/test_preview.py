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
    # -l:FILE is the one form with more after the letter (see test_plan.py).
    for word in ("-lx", "-l:", "-Lx:1"):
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


# The preview against the real run where an item is reached by more than one
# name. Nothing is deleted in a preview, so it has to leave out by itself
# what the real run finds gone by then; it tells items apart by the object a
# path leads to, so names that differ only in letter case on a Linux folder
# (case-sensitive) are two items, and one item in two spellings is one.
# Each case: the files (path -> bytes; the same bytes under "=NAME" make a
# hard link of NAME), the symbolic links (path -> target), the arguments
# ("{long}" is the run folder in the \\?\Z: form), and what the real run
# deletes, in any order. Every tree also holds victim.dat, never named, and
# "kept" lists more entries that must stay as they were. Under Wine a linked
# folder and a folder holding a link are refused with -d, so no -d here
# names one: the links lie beside what -d takes.
ITEM_CASES = {
    "case-twins": (
        {"a.txt": b"1", "A.txt": b"2", "A.TXT": b"3", "b.txt": b"4"}, {},
        ["*.txt"], ["A.txt", "a.txt", "A.TXT", "b.txt"], []),
    "case-twins-through-subfolders": (
        {"a.txt": b"1", "A.txt": b"2", "sub/a.txt": b"3", "sub/A.TXT": b"4",
         "sub/keep.dat": b"5"}, {},
        ["-s", "*.txt"], ["a.txt", "A.txt", "sub\\a.txt", "sub\\A.TXT"], ["sub/keep.dat"]),
    "case-twin-folders-taken-whole": (
        {"Build/x.o": b"1", "build/y.o": b"2", "built/z.o": b"3"}, {},
        ["-d", "Build", "build"], ["Build", "build"], ["built/z.o"]),
    "one-of-two-case-twins": (
        {"a.txt": b"lower", "A.txt": b"upper"}, {},
        ["a.txt"], ["a.txt"], ["A.txt"]),
    "a-file-and-the-same-file-through-a-linked-folder": (
        {"real/x.txt": b"x", "real/keep.txt": b"k"}, {"lnk": "real"},
        ["real\\x.txt", "lnk\\x.txt"], ["real\\x.txt"], ["real/keep.txt"]),
    "through-the-linked-folder-first": (
        {"real/x.txt": b"x", "real/keep.txt": b"k"}, {"lnk": "real"},
        ["lnk\\x.txt", "real\\*.txt"], ["lnk\\x.txt", "real\\keep.txt"], []),
    "a-folder-and-a-file-in-it-through-a-link-beside-it": (
        {"real/x.txt": b"x", "other/y.txt": b"y"}, {"lnk": "real"},
        ["-d", "real", "lnk\\x.txt"], ["real"], ["other/y.txt"]),
    "a-folder-and-a-file-in-it-by-its-long-path": (
        {"d/y.txt": b"y", "e/y.txt": b"e"}, {},
        ["-d", "d", "{long}\\d\\y.txt"], ["d"], ["e/y.txt"]),
    "a-file-by-its-long-path-and-then-its-folder": (
        {"d/y.txt": b"y", "d/z.txt": b"z", "e/y.txt": b"e"}, {},
        ["{long}\\d\\y.txt", "-d", "d"], ["{long}\\d\\y.txt", "d"], ["e/y.txt"]),
    "a-name-given-twice": (
        {"a.txt": b"a", "b.txt": b"b"}, {},
        ["a.txt", "a.txt", "{long}\\a.txt"], ["a.txt"], ["b.txt"]),
    "one-file-in-another-letter-case": (
        {"a.txt": b"a", "b.txt": b"b"}, {},
        ["a.txt", "A.TXT"], ["a.txt"], ["b.txt"]),
    "a-folder-and-a-file-inside-it": (
        {"box/c.txt": b"c", "box/deep/d.txt": b"d", "boxes.txt": b"e"}, {},
        ["-d", "box", "box\\c.txt", "Box\\deep\\*"], ["box"], ["boxes.txt"]),
    "a-file-and-then-its-folder": (
        {"box/c.txt": b"c", "box/e.txt": b"e", "boxes.txt": b"x"}, {},
        ["-d", "box\\c.txt", "box"], ["box\\c.txt", "box"], ["boxes.txt"]),
    "two-hard-links-of-one-file": (
        {"a.txt": b"shared", "h.txt": "=a.txt", "keep.lnk": "=a.txt"}, {},
        ["a.txt", "h.txt"], ["a.txt", "h.txt"], ["keep.lnk"]),
}


def make_item_tree(root, files: dict, links: dict) -> None:
    for name, data in {"victim.dat": b"victim", **files}.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(data, str):
            os.link(root / data[1:], path)
        else:
            path.write_bytes(data)
    for name, target in links.items():
        os.symlink(target, root / name)


@pytest.mark.parametrize("name", ITEM_CASES)
def test_preview_selects_each_item_once_as_the_run_deletes_it(name, run, trash, work_dir):
    files, links, args, deleted, kept = ITEM_CASES[name]
    make_item_tree(work_dir, files, links)
    long_form = "\\\\?\\Z:" + str(work_dir).replace("/", "\\")
    args = [word.replace("{long}", long_form) for word in args]
    deleted = [word.replace("{long}", long_form) for word in deleted]
    kept = ["victim.dat", *kept]
    before = full_state(work_dir)
    kept_bytes = {entry: (work_dir / entry).read_bytes() for entry in kept}

    preview = run(["-l", *args])
    assert full_state(work_dir) == before, preview.describe()
    assert trash.is_empty()
    real = run(args)
    noun = ("file/folder" if "-d" in args else "file") if len(deleted) == 1 else \
        ("files/folders" if "-d" in args else "files")
    count = f"{len(deleted)} {noun}"
    assert (real.status, real.stderr) == (0, b""), real.describe()
    done = model.decode_output(real.stdout)[0]
    assert sorted(done[:-1]) == sorted("Deleted   " + item for item in deleted), \
        real.describe()
    assert done[-1] == f"{count} deleted.", real.describe()
    # Item for item the lines of the real run, in its order, with its count.
    listed = model.decode_output(preview.stdout)[0]
    assert (preview.status, preview.stderr) == (0, b""), preview.describe()
    assert listed == [line.replace("Deleted   ", "Selected  ", 1) for line in done[:-1]] + \
        [f"{count} selected."], f"{preview.describe()}\n{real.describe()}"

    for entry, data in kept_bytes.items():
        assert (work_dir / entry).read_bytes() == data, entry
    trashed = trash.entries()
    assert len(trashed) == len(deleted), trashed
    # Nothing kept reached the trash, neither itself nor with a folder.
    for entry in kept:
        path = str(work_dir / entry)
        assert not any(item.original_path is not None and
                       (path == item.original_path or path.startswith(item.original_path + "/"))
                       for item in trashed), (entry, trashed)
    for link in links:
        assert (work_dir / link).is_symlink()


def test_a_name_that_reaches_a_case_twin_once_the_first_is_gone(run, trash, work_dir):
    # Wine looks a Windows name up without regard to case. Named twice beside
    # A.txt, a.txt is deleted first and the second a.txt then finds A.txt;
    # the preview deletes nothing, so both of its names reach a.txt, which it
    # lists once. The manual says so.
    make_item_tree(work_dir, {"a.txt": b"lower", "A.txt": b"upper"}, {})
    preview = run(["-l", "a.txt", "a.txt"])
    assert preview.stdout == out("Selected  a.txt", "1 file selected."), preview.describe()
    real = run(["a.txt", "a.txt"])
    assert real.stdout == out("Deleted   a.txt", "Deleted   A.txt", "2 files deleted."), \
        real.describe()
    assert sorted(entry.content for entry in trash.entries()) == [b"lower", b"upper"]
    assert (work_dir / "victim.dat").read_bytes() == b"victim"


def test_a_link_to_a_file_is_refused_beside_its_target_when_run_directly(run, trash, work_dir):
    # Under Wine a link to a file lists as that file, and the shell would
    # delete what it points to; the program tells the link by the file its
    # handle reaches, and refuses it in the preview and in the real run
    # alike. The target, named too, goes.
    make_item_tree(work_dir, {"other/o.txt": b"target"}, {"flink.txt": "other/o.txt"})
    args = ["flink.txt", "other\\o.txt"]
    preview = run(["-l", *args])
    assert preview.stdout == out("flink.txt - Access denied", "Selected  other\\o.txt",
                                 "1 file selected."), preview.describe()
    assert trash.is_empty() and (work_dir / "other" / "o.txt").read_bytes() == b"target"
    real = run(args)
    assert real.stdout == out("flink.txt - Access denied", "Deleted   other\\o.txt",
                              "1 file deleted."), real.describe()
    assert [entry.content for entry in trash.entries()] == [b"target"]
    assert (work_dir / "flink.txt").is_symlink()
    assert (work_dir / "victim.dat").read_bytes() == b"victim"
