"""The plan of a run (-l:FILE): what a real run of the same command line hands
to the shell, written in a form that a script reads without guessing.

Each case makes the same tree twice, writes the plan on one, runs the real
command line on the other, and compares the plan's items with what the real
run deleted, by full path; refused items are in the plan with the reason
that the item line does not give."""

import os
import threading
import urllib.parse
from pathlib import Path

import pytest

from helpers import DIR, File, windows_path


def out(*lines: str) -> bytes:
    return "".join(line + "\r\n" for line in lines).encode("cp1252")


def read_plan(path: Path) -> list:
    """The plan's records, each a list of its fields, after checking the
    frame: UTF-8, LF line ends, the form line first and the end record
    last with the number of items."""
    data = path.read_bytes()
    assert not data.startswith(b"\xef\xbb\xbf") and b"\r" not in data
    text = data.decode("utf-8")
    assert text.endswith("\n")
    records = [line.split("\t") for line in text[:-1].split("\n")]
    assert records[0] == ["varnek-plan", "1"]
    assert records[-1][0] == "end"
    assert int(records[-1][1]) == sum(1 for record in records if record[0] == "item")
    return records


def field(text: str) -> str:
    return urllib.parse.unquote_to_bytes(text).decode("utf-8", "surrogatepass")


def planned(records) -> list:
    return [(record[1], field(record[2])) for record in records if record[0] == "item"]


def refused(records) -> list:
    return [(record[1], field(record[2])) for record in records if record[0] == "refused"]


def header(records) -> dict:
    return {record[0]: record[1] for record in records if record[0] in ("preview", "action",
                                                                       "take")}


TREE = {
    "a.txt": b"a", "b.log": b"bb", "big.log": b"x" * 5000, "é.txt": b"e",
    "ro.txt": File(b"r", readonly=True), ".hidden.txt": File(b"h"),
    "box": {"inner.txt": b"i", "deep": {"d.txt": b"d"}},
    "sub": {"a.txt": b"sa", "c.log": b"c", "old.log": File(b"o", mtime=946684800)},
    "list.txt": b"a.txt\r\nsub\\c.log\r\n\r\n\"b.log\"\r\n",
}

# Each case: the arguments (the real run's; the plan run gets -l:PLAN in
# front) and the names (relative to the tree) the real run must delete.
CASES = {
    "wildcard": (["*.txt"], ["a.txt", "é.txt", "list.txt"]),
    "for good": (["-u", "*.log"], ["b.log", "big.log"]),
    "subfolders": (["-s", "a.txt"], ["a.txt", "sub\\a.txt"]),
    "folders": (["-d", "-u", "box", "sub"], ["box", "sub"]),
    "folder and what lies in it": (["-d", "box", "box\\inner.txt"], ["box"]),
    "list file": (["@list.txt"], ["a.txt", "sub\\c.log", "b.log"]),
    "size limit": (["-s", "-max:10", "*.log"], ["b.log", "sub\\c.log", "sub\\old.log"]),
    "date limit": (["-s", "-before:2001-01-01", "*.log"], ["sub\\old.log"]),
    "read-only with -r": (["-r", "ro.txt", "a.txt"], ["ro.txt", "a.txt"]),
    "hidden with -h": (["-h", "*.txt"], [".hidden.txt", "a.txt", "é.txt", "list.txt"]),
    "a name twice": (["a.txt", "*.txt"], ["a.txt", "é.txt", "list.txt"]),
}


@pytest.mark.parametrize("args, deleted", CASES.values(), ids=CASES.keys())
def test_the_plan_names_what_the_real_run_deletes(run, tree, tmp_path, args, deleted):
    plan_tree = tmp_path / "plan"
    real_tree = tmp_path / "real"
    for root in (plan_tree, real_tree):
        tree.make(TREE, root=root)
    plan_file = tmp_path / "plan.txt"
    result = run(["-l:" + windows_path(plan_file), *args], cwd=plan_tree)
    assert (result.status, result.stderr) == (0, b"")
    records = read_plan(plan_file)
    real = run(args, cwd=real_tree)
    assert real.status == 0
    shown = [line[len(b"Deleted   "):].decode("cp1252")
             for line in real.stdout.split(b"\r\n") if line.startswith(b"Deleted   ")]
    assert shown == deleted
    # The plan's paths are full paths in the plan's tree.
    base = windows_path(plan_tree) + "\\"
    assert [path for _, path in planned(records)] == [base + name for name in deleted]
    for kind, path in planned(records):
        is_folder = (plan_tree / path[len(base):].replace("\\", "/")).is_dir()
        assert kind == ("folder" if is_folder else "file")
    # The preview of the plan run is the real run's, item for item.
    selected = [line[len(b"Selected  "):].decode("cp1252")
                for line in result.stdout.split(b"\r\n") if line.startswith(b"Selected  ")]
    assert selected == deleted
    assert header(records) == {"preview": "no", "action": "remove" if "-u" in args else "trash",
                               "take": "files-and-folders" if "-d" in args else "files"}


def test_refused_items_carry_their_reason(run, tree, work_dir, tmp_path):
    tree.make({"ro.txt": File(b"r", readonly=True), "dot.": b"d", "plain.txt": b"p",
               "box": {"x": b"x"}, "lnk": b"placeholder"})
    os.remove(work_dir / "lnk")
    os.symlink(str(work_dir / "box"), work_dir / "lnk")
    (work_dir / "back\\slash.txt").write_bytes(b"b")
    plan_file = tmp_path / "plan.txt"
    result = run(["-l:" + windows_path(plan_file), "-d", "*", "CON", "missing\\*.x"])
    assert result.status == 0
    assert result.stdout == out("back\\slash.txt - Access denied", "Selected  box",
                                "dot. - Access denied", "lnk - Access denied",
                                "Selected  plain.txt", "ro.txt - Access denied",
                                "2 files/folders selected.")
    base = windows_path(work_dir) + "\\"
    assert refused(read_plan(plan_file)) == [
        ("not-windows-name", "back\\slash.txt"), ("not-listed-entry", "dot."),
        ("link", base + "lnk"), ("read-only", base + "ro.txt"), ("device", "CON")]
    # With -n the item lines go, and the plan keeps them all.
    result = run(["-l:" + windows_path(plan_file), "-n", "-d", "*"])
    assert (result.status, result.stdout) == (0, b"")
    assert [path for _, path in planned(read_plan(plan_file))] == [base + "box", base + "plain.txt"]


def test_a_plan_field_escapes_what_would_break_its_line(run, work_dir, tmp_path):
    for name in ("100%.txt", "tab\there.txt", "née.txt"):
        (work_dir / name).write_bytes(b"x")
    plan_file = tmp_path / "plan.txt"
    result = run(["-l:" + windows_path(plan_file), "*.txt"])
    assert result.status == 0
    lines = plan_file.read_bytes().split(b"\n")
    base = windows_path(work_dir).encode() + b"\\"
    unix = str(work_dir).encode() + b"/"
    assert b"item\tfile\t" + base + b"100%25.txt\t" + unix + b"100%25.txt" in lines
    assert b"item\tfile\t" + base + "née.txt".encode() + b"\t" + unix + "née.txt".encode() \
        in lines
    # A tab is no part of a Windows name: the name is refused, escaped.
    assert b"refused\tnot-windows-name\ttab%09here.txt\t-" in lines


def test_the_plan_says_when_the_command_line_is_a_preview_itself(run, work_dir, tmp_path):
    (work_dir / "a.txt").write_bytes(b"a")
    plan_file = tmp_path / "plan.txt"
    for args, preview in ((["a.txt"], "no"), (["-l", "a.txt"], "yes"),
                          (["/L:other.txt", "a.txt"], "yes")):
        result = run(["-l:" + windows_path(plan_file), *args])
        assert result.status == 0
        assert header(read_plan(plan_file))["preview"] == preview
        assert (work_dir / "a.txt").exists()
    # Only the first -l:FILE gets the plan.
    assert not (work_dir / "other.txt").exists()


@pytest.mark.parametrize("args, why", [
    (["-?"], "usage"),
    (["-x", "/y", "a.txt"], "invalid-parameter"),
    (["-before:2000-13-01", "a.txt"], "bad-date"),
    (["-u"], "no-name"),
    (["-d", "-max:1", "a.txt"], "conflict"),
])
def test_a_command_line_that_stops_at_its_verdict_says_why(run, work_dir, tmp_path, args, why):
    (work_dir / "a.txt").write_bytes(b"a")
    plan_file = tmp_path / "plan.txt"
    result = run(["-l:" + windows_path(plan_file), *args])
    assert result.status == 1
    records = read_plan(plan_file)
    assert ["stopped", why] in records
    assert planned(records) == []
    invalid = [field(record[1]) for record in records if record[0] == "invalid"]
    assert invalid == {"invalid-parameter": ["-x", "/y"],
                       "bad-date": ["-before:2000-13-01"]}.get(why, [])
    assert (work_dir / "a.txt").read_bytes() == b"a"


def test_every_list_is_read_once_and_named_by_its_kind(run, work_dir, tmp_path):
    # The run that writes the plan is the one that reads the lists: a pipe
    # is read as a file is, and the plan says what each list was.
    (work_dir / "a.txt").write_bytes(b"a")
    (work_dir / "b.txt").write_bytes(b"b")
    os.mkfifo(work_dir / "fifo")

    def feed():
        with open(work_dir / "fifo", "wb") as fifo:
            fifo.write(b"b.txt\r\n")

    writer = threading.Thread(target=feed)
    writer.start()
    plan_file = tmp_path / "plan.txt"
    result = run(["-l:" + windows_path(plan_file), "@fifo", "@CON", "@none.txt", "a.txt"])
    writer.join()
    assert result.status == 0
    assert result.stderr == b'List File error. - "CON"\r\nList File error. - "none.txt"\r\n'
    records = read_plan(plan_file)
    assert [record[1:] for record in records if record[0] == "list"] == [
        ["pipe", "fifo"], ["device", "CON"], ["missing", "none.txt"]]
    assert [path for _, path in planned(records)] == [windows_path(work_dir / "b.txt"),
                                                     windows_path(work_dir / "a.txt")]
    assert (work_dir / "a.txt").exists() and (work_dir / "b.txt").exists()


@pytest.mark.parametrize("option", ["-l:", "-L:", "-lx", "-l:x:y:"])
def test_plan_option_forms(run, work_dir, tmp_path, option):
    (work_dir / "a.txt").write_bytes(b"a")
    result = run([option, "a.txt"])
    if option == "-l:x:y:":
        # A file name the system refuses: the plan cannot be written.
        assert (result.status, result.stdout) == (1, b"")
        assert result.stderr == b'Plan File error. - "x:y:"\r\n'
    else:
        assert (result.status, result.stdout) == (1, b"")
        assert result.stderr == f"Invalid parameter.: {option}\r\n".encode()
    assert (work_dir / "a.txt").read_bytes() == b"a"


def test_a_plan_that_cannot_be_written_fails_the_run(run, work_dir, tmp_path):
    (work_dir / "a.txt").write_bytes(b"a")
    for target in ("NUL", windows_path(tmp_path / "no" / "such" / "plan.txt")):
        result = run(["-l:" + target, "a.txt"])
        assert (result.status, result.stdout) == (1, b"")
        assert result.stderr == f'Plan File error. - "{target}"\r\n'.encode()
    assert (work_dir / "a.txt").read_bytes() == b"a"
