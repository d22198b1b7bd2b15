"""Every example of the README, in both of its forms: the Windows one as the
Command Prompt hands it to the program (cmd expands no wildcard), and the
Linux one typed into bash, through ./varnek. Both run on copies of one tree
that holds what the examples name, and must do the same: the same status,
the same output, the same tree left and the same items in the trash. Each
example must also do something (a Deleted, Selected or Restored line); the
undo runs after a deletion of the first example's file.

The manual's scripts for -e, a batch file and a bash snippet, run too: the
batch file under Wine's cmd, the snippet in bash through ./varnek."""

import os
import re
import shlex
import subprocess
import time
from pathlib import Path

import pytest

from helpers import PROGRAM_STATUSES, REPO_ROOT, File, Trash, merge_env, snapshot, varnek_exe

README = REPO_ROOT / "README.md"
MANUAL = REPO_ROOT / "doc" / "varnek.md"
RUNNER = REPO_ROOT / "varnek"
STATUSES = (*PROGRAM_STATUSES, 2, 3)

pytestmark = pytest.mark.skipif(varnek_exe() != REPO_ROOT / "build/default/varnek.exe",
                                reason="the launcher builds and runs build/default only")


def readme_examples() -> list:
    """(what, windows form, linux form) of each row of the README's table
    of examples."""
    text = README.read_text(encoding="utf-8")
    section = text[text.index("### Examples"):]
    section = section[:section.index("\n## ")]
    rows = []
    for line in section.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) == 3 and cells[1].startswith("`varnek "):
            rows.append((cells[0], cells[1].strip("`"), cells[2].strip("`")))
    assert len(rows) >= 10, "the README's table of examples was not found"
    return rows


DAY = 86400


def tree_description() -> dict:
    old = time.time() - 40 * DAY
    return {
        "old.log": File(b"old log", mtime=old), "new.log": b"new log",
        "a.tmp": b"t", "b.bak": b"b", "ro.bak": File(b"r", readonly=True),
        "x.obj": b"x", "sub": {"y.obj": b"y", "deep": {"z.obj": b"z"}},
        "build": {"a.o": b"a", "sub": {"b.o": b"b", "deep": {"c.o": b"c"}}},
        "cache": {"index.dat": b"i", "pages": {"1.htm": b"1"}},
        "thumbs.db": File(b"t", hidden=True, system=True, readonly=True),
        "photos": {"thumbs.db": File(b"p", hidden=True, system=True), "cat.jpg": b"c"},
        "empty.txt": b"", "full.txt": b"full",
        "list.txt": b"a.tmp\r\nnew.log\r\n",
    }


def outcome(root: Path, trash: Trash) -> tuple:
    tree = snapshot(root)
    # A plan holds the full paths of its own copy of the tree.
    if "plan.txt" in tree:
        tree["plan.txt"] = len(tree["plan.txt"].splitlines())
    trashed = sorted(os.path.relpath(path, root) for path in trash.original_paths())
    return tree, trashed


@pytest.mark.parametrize("what, windows, linux", readme_examples(),
                         ids=[row[0] for row in readme_examples()])
def test_a_readme_example_does_the_same_in_both_forms(run, tree, tmp_path, test_env, records,
                                                      what, windows, linux):
    made = tree_description()
    cmd_root = tmp_path / "cmd" / "work"
    bash_root = tmp_path / "bash" / "work"
    for root in (cmd_root, bash_root):
        tree.make(made, root=root)
    cmd_trash = tmp_path / "cmd" / "xdg"
    bash_trash = tmp_path / "bash" / "xdg"
    # ./varnek makes the trash; on its own Wine would remove for good.
    for part in ("files", "info"):
        (cmd_trash / "Trash" / part).mkdir(parents=True)

    def by_cmd_form(windows: str):
        words = windows.split()
        assert words[0] == "varnek"
        return run(words[1:], cwd=cmd_root, env={"XDG_DATA_HOME": str(cmd_trash)},
                   allowed=STATUSES)

    def by_bash_form(linux: str):
        assert linux.startswith("./varnek ")
        line = shlex.quote(str(RUNNER)) + linux[len("./varnek"):]
        return subprocess.run(["bash", "-c", line], cwd=bash_root,
                              env=merge_env(test_env, {"XDG_DATA_HOME": str(bash_trash)}),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)

    if windows == "varnek -undo":
        # An undo puts back the run before it: here, one of the first
        # example's file. The two forms share the test's Wine prefix, and so
        # its records: each form runs and undoes before the other starts.
        first = by_cmd_form("varnek old.log")
        assert first.status == 0 and not (cmd_root / "old.log").exists(), first.describe()
        by_cmd = by_cmd_form(windows)
        first = by_bash_form("./varnek old.log")
        assert first.returncode == 0 and not (bash_root / "old.log").exists(), first
        by_bash = by_bash_form(linux)
    else:
        by_cmd = by_cmd_form(windows)
        by_bash = by_bash_form(linux)

    # The same text: a pipe gets code-page text with CR LF from cmd's form, and
    # UTF-8 with LF from ./varnek in a UTF-8 locale (it asks for -utf8).
    def as_text(data: bytes, encoding: str) -> str:
        return data.decode(encoding).replace("\r\n", "\n")

    assert (by_bash.returncode, as_text(by_bash.stdout, "utf-8"),
            as_text(by_bash.stderr, "utf-8")) == (
        by_cmd.status, as_text(by_cmd.stdout, "cp1252"),
        as_text(by_cmd.stderr, "cp1252")), f"{windows!r} and {linux!r} differ"
    assert b"\r" not in by_bash.stdout
    assert outcome(cmd_root, Trash(cmd_trash)) == outcome(bash_root, Trash(bash_trash))
    assert re.search(rb"^(Deleted|Selected|Restored)  ", by_cmd.stdout, re.M), \
        f"{windows!r} did nothing: {by_cmd.stdout!r}"


def manual_scripts() -> dict:
    """The text blocks of the manual's -e section: the batch file and the
    bash snippet."""
    text = MANUAL.read_text(encoding="utf-8")
    section = text[text.index("### -e: "):]
    section = section[:section.index("\n## ")]
    blocks = re.findall(r"```text\n(.*?)```", section, re.S)
    assert len(blocks) == 2, "the manual's -e section should hold a batch file and a bash snippet"
    return {"batch": blocks[0], "bash": blocks[1]}


@pytest.mark.parametrize("made, said, left", [
    ({"a.tmp": b"a"}, "All done.", []),
    ({"a.tmp": File(b"a", readonly=True)}, "Something was refused.", ["a.tmp"]),
    ({"a.txt": b"a"}, "Nothing matched.", ["a.txt"]),
], ids=["done", "refused", "nothing"])
def test_the_manuals_batch_file_tells_what_happened(tree, work_dir, test_env, made, said, left):
    tree.make(made)
    program = "Z:" + str(varnek_exe()).replace("/", "\\")
    script = manual_scripts()["batch"].replace("varnek ", f'"{program}" ')
    (work_dir / "check.bat").write_bytes(script.replace("\n", "\r\n").encode())
    done = subprocess.run(["wine", "cmd", "/c", "check.bat"], cwd=work_dir, env=test_env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    lines = [line.strip() for line in done.stdout.decode("cp1252").splitlines() if line.strip()]
    assert lines and lines[-1] == said, done
    assert sorted(name for name in snapshot(work_dir) if name != "check.bat") == left


@pytest.mark.parametrize("made, said", [
    ({"a.tmp": b"a"}, "all done"),
    ({"a.tmp": File(b"a", readonly=True)}, "something was refused"),
    ({"a.txt": b"a"}, "nothing matched"),
], ids=["done", "refused", "nothing"])
def test_the_manuals_bash_snippet_tells_what_happened(tree, work_dir, test_env, made, said):
    tree.make(made)
    before = snapshot(work_dir)
    script = manual_scripts()["bash"].replace("./varnek ", shlex.quote(str(RUNNER)) + " ")
    done = subprocess.run(["bash", "-c", script], cwd=work_dir, env=test_env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    assert done.stdout.decode().splitlines()[-1] == said, done
    if said == "all done":
        assert "a.tmp" not in snapshot(work_dir)
    else:
        assert snapshot(work_dir) == before
