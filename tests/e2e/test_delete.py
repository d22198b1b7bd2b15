"""Deleting what the command line names: wildcards, folders, attributes,
recursion and its depth, size limits, the per-item lines and the summary,
checked on real folders: what is printed, what is left on disk and what
reached the trash."""

import os

import pytest

from helpers import DIR, Dir, File, console_command, console_status, console_wait_text


def out(*lines: str) -> bytes:
    """Standard output as a pipe receives it: code-page text, CR LF line ends."""
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def trashed(trash, work_dir):
    """The trashed items as paths relative to the test folder."""
    base = str(work_dir) + "/"
    return [entry.original_path[len(base):] if entry.original_path.startswith(base)
            else entry.original_path for entry in trash.entries()]


def test_bare_name_goes_to_the_trash(run, tree, trash, work_dir):
    tree.make({"a.txt": b"alpha", "b.txt": b"beta"})
    result = run(["a.txt"])
    assert (result.status, result.stdout, result.stderr) == (
        0, out("Deleted   a.txt", "1 file deleted."), b"")
    assert tree.snapshot() == {"b.txt": b"beta"}
    entries = trash.entries()
    assert [(e.original_path, e.content) for e in entries] == [(str(work_dir / "a.txt"), b"alpha")]


def test_wildcards_and_several_names(run, tree, trash, work_dir):
    tree.make({"x1.log": b"1", "x2.log": b"2", "keep.txt": b"k", "y.tmp": b"t"})
    result = run(["*.log", "y.tmp", "missing.bin"])
    assert result.status == 0
    assert result.stdout == out("Deleted   x1.log", "Deleted   x2.log", "Deleted   y.tmp",
                                "3 files deleted.")
    assert tree.snapshot() == {"keep.txt": b"k"}
    assert trashed(trash, work_dir) == ["x1.log", "x2.log", "y.tmp"]


@pytest.mark.parametrize("args", [["nothing.txt"], ["*.none"], ["sub\\*.txt"], ["sub\\"],
                                  ["sub/"], ["."], [".."], ["Z:"], ["NUL"], ["nul"],
                                  ["sub\\.."], ["CON"], ["PRN"], ["LPT1"], ["AUX"], ["COM1"],
                                  ["CONIN$"], ["CONOUT$"], ["con.txt"], ["sub\\nul"],
                                  ["-u", "prn.log"]])
def test_names_that_delete_nothing(run, tree, trash, args):
    tree.make({"a.txt": b"a", "sub": {"inner.dat": b"i"}})
    before = tree.snapshot()
    result = run(args)
    assert (result.status, result.stdout, result.stderr) == (0, out("0 files deleted."), b"")
    assert tree.snapshot() == before
    assert trash.is_empty()


def test_a_linux_file_named_as_a_device_is_never_taken_for_it(run, tree, trash):
    # Windows reads these names as devices wherever they stand, so naming one
    # names the device, which is left without a word. A wildcard lists the
    # Linux file, whose path would be the device: it is refused.
    tree.make({"con.txt": b"victim", "PRN": b"victim", "keep.log": b"k"})
    before = tree.snapshot()
    result = run(["-u", "con.txt", "PRN"])
    assert (result.status, result.stdout, result.stderr) == (0, out("0 files deleted."), b"")
    result = run(["-u", "c*.txt", "P?N"])
    assert (result.status, result.stderr) == (0, b"")
    assert result.stdout == out("con.txt - Access denied", "PRN - Access denied",
                                "0 files deleted.")
    assert tree.snapshot() == before
    assert trash.is_empty()


def test_folder_needs_d(run, tree, trash, work_dir):
    tree.make({"box": {"one.txt": b"1", "inner": {"two.txt": b"2"}}})
    result = run(["box"])
    assert result.stdout == out("0 files deleted.")
    assert "box" in tree.snapshot()

    result = run(["-d", "box"])
    assert result.stdout == out("Deleted   box", "1 file/folder deleted.")
    assert tree.snapshot() == {}
    entries = trash.entries()
    assert len(entries) == 1
    assert entries[0].original_path == str(work_dir / "box")
    assert entries[0].content == {"inner": DIR, "inner/two.txt": b"2", "one.txt": b"1"}


def test_folders_and_recursion_count_a_deleted_folder_once(run, tree, trash, work_dir):
    tree.make({"a": {"a.x": b"1", "b": {"b.x": b"2"}}, "c.x": b"3"})
    result = run(["-d", "-s", "*"])
    # The folder a goes whole; the names listed inside it are gone by then.
    assert result.stdout == out("Deleted   a", "Deleted   c.x", "2 files/folders deleted.")
    assert tree.snapshot() == {}
    assert trashed(trash, work_dir) == ["a", "c.x"]


def test_read_only_file_is_refused_without_r(run, tree, trash, work_dir):
    tree.make({"ro.txt": File(content=b"r", readonly=True), "rw.txt": b"w"})
    result = run(["*.txt"])
    assert result.stdout == out("ro.txt - Access denied", "Deleted   rw.txt", "1 file deleted.")
    assert tree.snapshot() == {"ro.txt": b"r"}

    result = run(["-r", "ro.txt"])
    assert result.stdout == out("Deleted   ro.txt", "1 file deleted.")
    assert tree.snapshot() == {}
    assert trashed(trash, work_dir) == ["ro.txt", "rw.txt"]


def test_read_only_folder_is_refused_with_d_alone(run, tree):
    tree.make({"locked": Dir(readonly=True, children={"k.txt": b"k"})})
    result = run(["-d", "locked"])
    assert result.stdout == out("locked - Access denied", "0 files/folders deleted.")
    assert tree.snapshot() == {"locked": DIR, "locked/k.txt": b"k"}


def test_hidden_and_system_entries_need_h(run, tree, trash, work_dir):
    tree.make({
        "h.txt": File(content=b"h", hidden=True),
        "s.txt": File(content=b"s", system=True),
        "p.txt": b"p",
        "secret": Dir(hidden=True, children={"in.txt": b"i"}),
    })
    result = run(["-s", "*.txt"])
    assert result.stdout == out("Deleted   p.txt", "1 file deleted.")
    assert set(tree.snapshot()) == {"h.txt", "s.txt", "secret", "secret/in.txt"}

    result = run(["-h", "-s", "*.txt"])
    assert result.stdout == out("Deleted   h.txt", "Deleted   s.txt", "Deleted   secret\\in.txt",
                                "3 files deleted.")
    assert tree.snapshot() == {"secret": DIR}
    assert trashed(trash, work_dir) == ["h.txt", "p.txt", "s.txt", "secret/in.txt"]


def test_recursion_order_is_directory_by_directory_in_natural_order(run, tree):
    tree.make({
        "file10.txt": b"", "file2.txt": b"", "filea.txt": b"",
        "sub2": {"n10.txt": b"", "n9.txt": b""},
        "sub10": {"z.txt": b""},
        "sub2/deep": {"d.txt": b""},
    })
    result = run(["-s", "-n", "*.txt"])
    assert result.stdout == b""
    tree.make({
        "file10.txt": b"", "file2.txt": b"", "filea.txt": b"",
        "sub2": {"n10.txt": b"", "n9.txt": b""},
        "sub10": {"z.txt": b""},
        "sub2/deep": {"d.txt": b""},
    })
    result = run(["-s", "*.txt"])
    assert result.stdout == out(
        "Deleted   file2.txt", "Deleted   file10.txt", "Deleted   filea.txt",
        "Deleted   sub2\\n9.txt", "Deleted   sub2\\n10.txt",
        "Deleted   sub2\\deep\\d.txt",
        "Deleted   sub10\\z.txt",
        "7 files deleted.")


@pytest.mark.parametrize("depth_option, deleted", [
    ("-s:1", ["top.txt", "a/one.txt"]),
    ("-s:2", ["top.txt", "a/one.txt", "a/b/two.txt"]),
    ("-s:0", ["top.txt"]),
    ("-s", ["top.txt", "a/one.txt", "a/b/two.txt", "a/b/c/three.txt"]),
])
def test_depth_limit(run, tree, trash, work_dir, depth_option, deleted):
    tree.make({"top.txt": b"0", "a/one.txt": b"1", "a/b/two.txt": b"2",
               "a/b/c/three.txt": b"3"})
    result = run(["-n", depth_option, "*.txt"])
    assert result.status == 0
    assert sorted(trashed(trash, work_dir)) == sorted(deleted)


def test_depth_counts_from_the_folder_of_the_specification(run, tree, trash, work_dir):
    tree.make({"top.txt": b"0", "a/one.txt": b"1", "a/b/two.txt": b"2"})
    result = run(["-s:1", "a\\*.txt"])
    assert result.stdout == out("Deleted   a\\one.txt", "Deleted   a\\b\\two.txt",
                                "2 files deleted.")
    assert tree.snapshot() == {"a": DIR, "a/b": DIR, "top.txt": b"0"}


@pytest.mark.parametrize("pattern", ["*.log", "*"])
def test_recursion_does_not_enter_linked_folders(run, tree, trash, work_dir, tmp_path, pattern):
    # Under Wine a Unix symbolic link to a folder shows as a linked folder
    # (a reparse point), as a junction does on Windows.
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "far.log").write_bytes(b"far")
    tree.make({"near.log": b"n", "sub/deep.log": b"d"})
    os.symlink(outside, work_dir / "link")
    os.symlink("..", work_dir / "sub" / "up")
    result = run(["-s", pattern])
    assert (result.status, result.stdout, result.stderr) == (
        0, out("Deleted   near.log", "Deleted   sub\\deep.log", "2 files deleted."), b"")
    assert sorted(trashed(trash, work_dir)) == ["near.log", "sub/deep.log"]
    assert (outside / "far.log").read_bytes() == b"far"

    # A path through the link names what lies behind it.
    result = run(["-s", "link\\*.log"])
    assert result.stdout == out("Deleted   link\\far.log", "1 file deleted.")
    assert not (outside / "far.log").exists()


@pytest.mark.parametrize("option, kept", [
    ("-max:100", ["s101.bin"]),
    ("-min:100", ["s099.bin"]),
    ("-max:0x64", ["s101.bin"]),
    ("-min:0144", ["s099.bin"]),
    ("-max:0", ["s099.bin", "s100.bin", "s101.bin"]),
])
def test_size_limits_are_inclusive(run, tree, option, kept):
    tree.make({"s099.bin": 99, "s100.bin": 100, "s101.bin": 101, "s000.bin": 0})
    result = run(["-n", option, "*.bin"])
    assert result.status == 0
    if option != "-max:0":
        kept = kept + (["s000.bin"] if option.startswith("-min") else [])
    assert sorted(tree.snapshot()) == sorted(kept)


def test_permanent_removal_leaves_nothing_in_the_trash(run, tree, trash):
    tree.make({"gone.txt": b"g", "box": {"x": b"x"}})
    result = run(["-u", "-d", "gone.txt", "box"])
    assert result.stdout == out("Deleted   gone.txt", "Deleted   box", "2 files/folders deleted.")
    assert tree.snapshot() == {}
    assert trash.is_empty()


def test_directory_part_comes_out_as_stored_on_disk(run, tree, trash, work_dir):
    tree.make({"MixedCase/Inner/File.TXT": b"f"})
    result = run(["mixedcase/INNER/file.txt"])
    assert result.stdout == out("Deleted   MixedCase\\Inner\\File.TXT", "1 file deleted.")
    assert trashed(trash, work_dir) == ["MixedCase/Inner/File.TXT"]


def test_absolute_names(run, tree, trash, work_dir):
    tree.make({"abs.txt": b"a"})
    name = "Z:" + str(work_dir).replace("/", "\\") + "\\abs.txt"
    result = run([name])
    assert result.stdout == out("Deleted   " + name, "1 file deleted.")
    assert trashed(trash, work_dir) == ["abs.txt"]


def test_quiet_and_no_summary(run, tree):
    tree.make({"a.txt": b"", "ro.txt": File(content=b"", readonly=True)})
    assert run(["-z", "a.txt"]).stdout == out("Deleted   a.txt")
    tree.make({"a.txt": b""})
    result = run(["-n", "*.txt"])
    assert (result.status, result.stdout, result.stderr) == (0, b"", b"")
    assert tree.snapshot() == {"ro.txt": b""}


def test_redirected_output_holds_only_the_result_lines(run, tree, work_dir, tmp_path):
    tree.make({"a.txt": b"", "b.txt": b"", "ro.txt": File(content=b"", readonly=True)})
    target = tmp_path / "out.txt"
    result = run(["*.txt"], stdout_path=target)
    data = target.read_bytes()
    assert data == out("Deleted   a.txt", "Deleted   b.txt", "ro.txt - Access denied",
                       "2 files deleted.")
    assert b"Deleting" not in data
    assert result.status == 0


def test_console_shows_the_final_lines_and_never_wraps_the_progress(console, tree, work_dir,
                                                                    varnek_exe):
    long_name = "n" * 70 + ".txt"
    tree.make({"short.txt": b"", long_name: b""})
    pane = console(width=40, height=20)
    pane.start(console_command(varnek_exe, ["*.txt"]), cwd=work_dir)
    assert console_status(pane) == 0
    lines = pane.screen_lines()
    text = "\n".join(lines)
    # A wrapped progress line would leave "Deleting  ..." on the row above
    # the result, where the carriage return cannot reach it.
    assert "Deleting" not in text
    joined = "".join(line.ljust(40) for line in lines)
    assert ("Deleted   " + long_name).ljust(80) in joined
    assert "Deleted   short.txt" in lines
    assert lines[-1] == "2 files deleted."
    assert tree.snapshot() == {}


def test_console_device_is_never_handed_to_the_shell(console, tree, work_dir, varnek_exe):
    # CON opens only in a process that has a console, so this runs in a pane.
    tree.make({"a.txt": b"a"})
    pane = console(width=60, height=10)
    pane.start(console_command(varnek_exe, ["CON", "NUL"]), cwd=work_dir)
    assert console_status(pane) == 0
    assert pane.screen_lines() == ["0 files deleted."]
    assert tree.snapshot() == {"a.txt": b"a"}
